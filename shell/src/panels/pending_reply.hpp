#pragma once
// One request of a panel on its way to the main window: a slot holds at most one, tied to the
// main window's answer by a random id. The slot's lock is held only to test, store, compare or
// take the request, never across the wait.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/dispatcher.hpp"
#include "runtime/guarded.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

namespace quorv::panels {

// A panel's request waiting for the main window's answer.
struct PendingReply {
  std::string id;
  std::shared_ptr<runtime::OneShot<bridge::ResultMessage>::Sender> sender;
};

using Slot = Guarded<std::optional<PendingReply>>;
using ReplyReceiver = runtime::OneShot<bridge::ResultMessage>::Receiver;

inline constexpr std::chrono::seconds kPendingReplyTimeout{15};

// A version-4 UUID from the system's entropy source, lower-case 8-4-4-4-12.
std::string make_request_id();

bool pending_reply_busy(const Slot& slot);
// Stores a fresh request in the slot (replacing what it held) and answers its id and receiving end.
std::pair<std::string, ReplyReceiver> begin_pending_reply(Slot& slot);
// The busy check and the start of a request as one step: nothing when the slot holds a request
// or an update install is being prepared. `handoff` is the lock the install takes to set
// `preparing`, so the two never interleave.
std::optional<std::pair<std::string, ReplyReceiver>> try_begin_pending_reply(Slot& slot, std::mutex& handoff,
                                                                             const std::atomic<bool>& preparing);
// Empties the slot when it still holds id; a newer request is left alone.
void drop_pending_reply(Slot& slot, const std::string& id);
// Waits for the outcome: success, the main window's error text, or the fallback text after the
// limit or when the sending end went away unanswered.
Result<void> await_pending_reply(Slot& slot, const std::string& id, ReplyReceiver& receiver,
                                 const std::string& fallback, std::chrono::milliseconds limit = kPendingReplyTimeout);
// Delivers an answer when its id is the slot's and answers true; otherwise it is ignored (false).
bool complete_pending_reply(Slot& slot, const bridge::ResultMessage& message);

}  // namespace quorv::panels
