/*
 * Refuses a command unless the caller's label equals the command's role and the caller's address,
 * read only after that, is an app page without credentials.
 */
#include "security/sender.hpp"

#include "security/app_address.hpp"

namespace quorv::security {

Result<void> ensure_trusted_sender(std::string_view label, std::string_view expected_role,
                                   const AddressReader& current_address) {
  if (label != expected_role) return fail(kUntrustedSender);
  if (!current_address) return fail(kUntrustedSender);
  const auto address = current_address();
  if (!address || !is_trusted_page_address(*address)) return fail(kUntrustedSender);
  return {};
}

}  // namespace quorv::security
