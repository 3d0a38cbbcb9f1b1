#pragma once
// The page commands `request` and `cancel_request`: every API call of the main window goes through
// the application's transport, counted in the state's in-flight table.
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "core/app_state.hpp"
#include "core/dispatcher.hpp"
#include "core/features.hpp"

namespace quorv {

class ApiProxy final : public Feature {
 public:
  // The request's task runs on `executor`; the sign-out path first cancels a running sign-in.
  ApiProxy(Quorv& state, asio::any_io_executor executor) : state_(state), executor_(std::move(executor)) {}

  std::vector<bridge::CommandBody> commands() override;

 private:
  Quorv& state_;
  asio::any_io_executor executor_;
};

}  // namespace quorv
