/*
 * Keeps the one request a panel has in flight. fresh_request pairs a random id with the sending
 * end of a one-shot channel, and a begin function stores that pair in the slot and hands the id
 * and receiving end to the caller. await_pending_reply waits on that receiver, while
 * complete_pending_reply, given the main window's answer, takes the request out of the slot and
 * sends through it when the ids agree. A stale id changes nothing, so a late answer or a drop for
 * a replaced request leaves the newer one in place.
 */
#include "panels/pending_reply.hpp"

#include <array>
#include <cstdint>
#include <memory>

#include <sodium.h>

namespace quorv::panels {

std::string make_request_id() {
  // The function-local static runs sodium_init once, even with several threads, before the first
  // randombytes_buf call.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // Byte 6 gets version nibble 4 and byte 8 the variant bits 10, e.g. 0xD3 in byte 6 becomes 0x43.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 group the 32 hex digits as 8-4-4-4-12, 36 characters in
    // all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0x0F]);
  }
  return id;
}

bool pending_reply_busy(const Slot& slot) {
  return slot.with([](const std::optional<PendingReply>& held) { return held.has_value(); });
}

namespace {
std::pair<PendingReply, ReplyReceiver> fresh_request() {
  auto [sender, receiver] = runtime::OneShot<bridge::ResultMessage>::make();
  return {PendingReply{make_request_id(),
                       std::make_shared<runtime::OneShot<bridge::ResultMessage>::Sender>(std::move(sender))},
          std::move(receiver)};
}
}  // namespace

std::pair<std::string, ReplyReceiver> begin_pending_reply(Slot& slot) {
  auto [request, receiver] = fresh_request();
  std::string id = request.id;
  slot.set(std::move(request));
  return {std::move(id), std::move(receiver)};
}

std::optional<std::pair<std::string, ReplyReceiver>> try_begin_pending_reply(Slot& slot, std::mutex& handoff,
                                                                             const std::atomic<bool>& preparing) {
  // Made before the locks: the id reads the entropy source.
  auto [request, receiver] = fresh_request();
  std::string id = request.id;
  std::lock_guard hold(handoff);
  if (preparing.load()) return std::nullopt;
  const bool taken = slot.with([&](std::optional<PendingReply>& held) {
    if (held) return false;
    held = std::move(request);
    return true;
  });
  if (!taken) return std::nullopt;
  return std::pair{std::move(id), std::move(receiver)};
}

void drop_pending_reply(Slot& slot, const std::string& id) {
  // The taken request's sender closes outside the lock.
  std::optional<PendingReply> taken;
  slot.with([&](std::optional<PendingReply>& held) {
    if (held && held->id == id) taken = std::exchange(held, std::nullopt);
  });
}

Result<void> await_pending_reply(Slot& slot, const std::string& id, ReplyReceiver& receiver,
                                 const std::string& fallback, std::chrono::milliseconds limit) {
  // A timeout and a sender dropped unanswered both leave outcome empty; the entry is then cleared
  // by id, so a newer request survives.
  auto outcome = receiver.wait_for(limit);
  if (!outcome) {
    drop_pending_reply(slot, id);
    return fail(fallback);
  }
  if (outcome->error) return fail(*outcome->error);
  return {};
}

bool complete_pending_reply(Slot& slot, const bridge::ResultMessage& message) {
  std::optional<PendingReply> taken;
  slot.with([&](std::optional<PendingReply>& held) {
    if (held && held->id == message.id) taken = std::exchange(held, std::nullopt);
  });
  if (!taken) return false;
  if (taken->sender) taken->sender->send(message);
  return true;
}

}  // namespace quorv::panels
