/*
 * Builds the one application state, moving each argument into its field and giving the state a
 * disk lane of its own when none is passed.
 */
#include "core/app_state.hpp"

namespace quorv {

Quorv::Quorv(std::filesystem::path dir, std::shared_ptr<transport::Transport> http, std::string stored_appearance,
             ChannelPreferences preferences, std::shared_ptr<DiskLane> lane)
    : state_dir(std::move(dir)),
      disk(lane ? std::move(lane) : std::make_shared<DiskLane>()),
      transport(std::move(http)),
      appearance(std::move(stored_appearance)),
      update(std::move(preferences)) {}

}  // namespace quorv
