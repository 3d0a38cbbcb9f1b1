#pragma once
// The features the application builds in its setup step, once the state exists, and owns for the
// rest of the process. Each brings the bodies of its own commands, which the application joins
// with the command table into a dispatcher that is complete from the start; the application calls
// the features for the window and menu events they answer.
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "core/shell_actions.hpp"
#include "platform/webview_host.hpp"
#include "runtime/result.hpp"

namespace quorv {

class Feature {
 public:
  virtual ~Feature() = default;
  // The bodies of the feature's commands. Called once, on the GTK thread, before any page loads.
  virtual std::vector<bridge::CommandBody> commands() = 0;
};

// The quick-add and mini-focus panels and the global shortcut that opens the first. GTK thread.
class PanelsFeature : public Feature {
 public:
  virtual Result<void> create_quick_add_panel() = 0;
  // False when the desktop refuses the accelerator or has no way to register one.
  virtual bool register_shortcut(const std::string& accelerator) = 0;
  virtual void resume_shortcut() = 0;
  virtual void show_quick_add() = 0;
  virtual void open_mini_focus_by_user() = 0;
  // The main window's focus and close events.
  virtual void schedule_mini_focus_check() = 0;
  virtual void emit_focus_visibility() = 0;
  virtual void hide_mini_focus_not_by_user() = 0;
  // Whether neither panel waits for the main window's answer to a request. Any thread.
  virtual bool replies_idle() const = 0;
};

class UpdaterFeature : public Feature {
 public:
  // The periodic check, and one check now in the background (the menu item).
  virtual void start_loop() = 0;
  virtual void check_in_background() = 0;
};

class SignInFeature : public Feature {
 public:
  // A deep-link event: a JSON array of address texts.
  virtual void deep_link(const std::string& payload_json) = 0;
};

// Builds the features for the setup step, on the GTK thread, in the order of its members.
class FeatureMaker {
 public:
  virtual ~FeatureMaker() = default;
  // The HTTP transport for the API origin. Null: the state has no transport and API requests
  // cannot be served.
  virtual std::shared_ptr<transport::Transport> make_transport(const ApiOrigin& origin) = 0;
  virtual Result<std::unique_ptr<PanelsFeature>> make_panels(Quorv& state, platform::WebviewHost& host,
                                                             ShellActions& shell) = 0;
  // An update is installed only while the panels wait for no answer.
  virtual std::unique_ptr<UpdaterFeature> make_updater(Quorv& state, platform::WebviewHost& host,
                                                       const PanelsFeature& panels) = 0;
  // `request` and `cancel_request`.
  virtual std::unique_ptr<Feature> make_api_proxy(Quorv& state) = 0;
  virtual std::unique_ptr<SignInFeature> make_sign_in(Quorv& state, platform::WebviewHost& host,
                                                      ShellActions& shell) = 0;
};

}  // namespace quorv
