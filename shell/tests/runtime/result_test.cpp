/*
 * Checks that a Result holds either a value, read through *, or the text passed to fail, and that
 * a default Result<void> is ok.
 */
#include <gtest/gtest.h>

#include "runtime/result.hpp"

TEST(Result, CarriesValueOrText) {
  quorv::Result<int> good = 3;
  quorv::Result<int> bad = quorv::fail("No such file or directory (os error 2)");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "No such file or directory (os error 2)");
  quorv::Result<void> done;
  EXPECT_TRUE(done.ok());
}
