#include "core/app_state.hpp"

namespace quorv {

Quorv::Quorv(std::filesystem::path dir, std::shared_ptr<transport::Transport> http, std::string stored_appearance,
             ChannelPreferences preferences)
    : state_dir(std::move(dir)),
      transport(std::move(http)),
      appearance(std::move(stored_appearance)),
      update(std::move(preferences)) {}

}  // namespace quorv
