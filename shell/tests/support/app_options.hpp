#pragma once
// The options of a test's own application: private (never the one instance of its id), serving the
// given files, its website data in a folder of the test's.
#include <string>
#include <utility>

#include "platform/desktop_app.hpp"
#include "support/packed_assets.hpp"

namespace quorv::testing {

inline platform::AppOptions test_app_options(std::string application_id, const std::string& dir,
                                             const PackedAssets& assets, std::string content_security_policy) {
  platform::AppOptions options;
  options.application_id = std::move(application_id);
  options.product_name = "Quorvanel";
  options.version = "0.0.0";
  options.data_dir = dir + "/webdata";
  options.assets = assets.table;
  options.content_security_policy = std::move(content_security_policy);
  options.unique = false;
  return options;
}

}  // namespace quorv::testing
