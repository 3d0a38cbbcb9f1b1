/*
 * Tests the request id maker and the pending-reply handshake. begin_pending_reply marks a Slot
 * busy and hands back an id and a receiver. complete_pending_reply delivers a ResultMessage, which
 * counts only when its id matches the slot's current request. await_pending_reply waits up to a
 * timeout: an absent error becomes success, and a timeout or a replaced request becomes the
 * fallback text. A wait on the slot's current request is expected to leave the slot free.
 */
#include "panels/pending_reply.hpp"

#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace quorv::panels {
namespace {

using bridge::ResultMessage;
using namespace std::chrono_literals;

TEST(RequestId, IsAVersionFourUuidAndFresh) {
  // Lowercase hex only, with the version digit fixed at 4 and the variant digit limited to 8, 9, a
  // or b.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = make_request_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // The set collapses repeats, so 64 entries means no id came back twice in this sample.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(PendingReply, OutcomesReachTheWaitingCommand) {
  struct Case {
    const char* name;
    std::optional<std::string> error;
    bool ok;
    std::string text;
  };
  // A missing error means success; any present error string, even an empty one, is a failure that
  // carries that exact text.
  const std::vector<Case> cases = {
      {"success", std::nullopt, true, ""},
      {"refusal", std::string("Workspace changed."), false, "Workspace changed."},
      // An empty text is still a failure.
      {"empty_error", std::string(), false, ""},
  };
  for (const auto& c : cases) {
    Slot slot;
    auto [id, receiver] = begin_pending_reply(slot);
    EXPECT_TRUE(pending_reply_busy(slot));
    // The init-capture copies id because structured bindings could not be captured directly before
    // C++20. The answer comes from another thread, as it would from the main window.
    std::thread main_window([&, id = id] { complete_pending_reply(slot, ResultMessage{id, c.error}); });
    // 10s is only an upper bound; the answer from the thread ends the wait well before it.
    auto outcome = await_pending_reply(slot, id, receiver, "fallback", 10s);
    main_window.join();
    EXPECT_EQ(outcome.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(outcome.error(), c.text) << c.name;
    }
    EXPECT_FALSE(pending_reply_busy(slot)) << c.name;
  }
}

TEST(PendingReply, UnknownIdsAndSecondAnswersAreIgnored) {
  Slot slot;
  auto [id, receiver] = begin_pending_reply(slot);
  // Ids must match exactly: a different id, or the right id with a trailing space, leaves the
  // request waiting.
  complete_pending_reply(slot, ResultMessage{"someone-else", std::string("no")});
  complete_pending_reply(slot, ResultMessage{id + " ", std::string("no")});
  EXPECT_TRUE(pending_reply_busy(slot));
  complete_pending_reply(slot, ResultMessage{id, std::nullopt});
  // The first matching answer settles the request, so this later refusal is ignored and the await
  // below still reports success.
  complete_pending_reply(slot, ResultMessage{id, std::string("late refusal")});
  EXPECT_TRUE(await_pending_reply(slot, id, receiver, "fallback", 10s));
}

TEST(PendingReply, SlotsAreSeparate) {
  Slot capture, focus;
  auto [capture_id, capture_rx] = begin_pending_reply(capture);
  // Completing one slot with another slot's id touches neither of them.
  complete_pending_reply(focus, ResultMessage{capture_id, std::nullopt});
  EXPECT_TRUE(pending_reply_busy(capture));
  EXPECT_FALSE(pending_reply_busy(focus));
}

TEST(PendingReply, TimeOutGivesTheFallbackAndALateAnswerChangesNothing) {
  Slot slot;
  auto [id, receiver] = begin_pending_reply(slot);
  // With no answer, 1ms expires and the fallback text becomes the error.
  auto outcome = await_pending_reply(slot, id, receiver, "Save could not be confirmed.", 1ms);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Save could not be confirmed.");
  EXPECT_FALSE(pending_reply_busy(slot));
  // The next request is accepted, and the late answer to the first does not complete it.
  auto [next, next_rx] = begin_pending_reply(slot);
  complete_pending_reply(slot, ResultMessage{id, std::nullopt});
  EXPECT_TRUE(pending_reply_busy(slot));
  complete_pending_reply(slot, ResultMessage{next, std::nullopt});
  EXPECT_TRUE(await_pending_reply(slot, next, next_rx, "fallback", 10s));
}

TEST(PendingReply, ATimedOutRequestLeavesANewerOneAlone) {
  Slot slot;
  auto [old_id, old_rx] = begin_pending_reply(slot);
  // A second begin on the same slot replaces the first request.
  auto [new_id, new_rx] = begin_pending_reply(slot);
  // The old request's sender went with its replacement: its wait ends at once with the fallback.
  EXPECT_EQ(await_pending_reply(slot, old_id, old_rx, "fallback", 10s).error(), "fallback");
  EXPECT_TRUE(pending_reply_busy(slot));
  complete_pending_reply(slot, ResultMessage{new_id, std::nullopt});
  EXPECT_TRUE(await_pending_reply(slot, new_id, new_rx, "fallback", 10s));
}

}  // namespace
}  // namespace quorv::panels
