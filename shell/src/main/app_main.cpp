#include "main/app_main.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/desktop_app.hpp"

namespace quorv {

namespace {

constexpr const char* kAppAddress = "app://localhost/app";

// Until the bridge script is installed per window, the page gets the bare invoke and the event
// receiver, so the channel can be exercised end to end.
constexpr const char* kBaseInitScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvInvoke;
  const invoke = (command, argument) =>
    handler.postMessage({ command, argument: argument === undefined ? {} : argument }).catch((e) => {
      throw typeof e === 'string' ? new Error(e) : e;
    });
  const listeners = new Map();
  const receive = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    const value = JSON.parse(payload);
    for (const fn of [...set]) fn(value);
  };
  const listen = (event, fn) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(fn);
    return () => listeners.get(event).delete(fn);
  };
  Object.defineProperty(globalThis, Symbol.for('quorv.event'), { value: receive });
  Object.defineProperty(globalThis, '__quorvShell', { value: Object.freeze({ invoke, listen }) });
})();)JS";

void stop(const char* message, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", message, error.c_str());
}

// Start-up steps that belong to later work keep their place in the order here.
void install_single_instance(platform::AppOptions& options, const LaunchOptions& launch) {
  // GtkApplication uniqueness on the session bus; a driven instance must not hand itself over.
  options.unique = !launch.automation;
}

void install_command_handler(platform::DesktopApp& app) {
  app.set_invoke_handler([](platform::InvokeCall call, std::shared_ptr<platform::Responder> reply) {
    reply->reject(platform::command_not_found(call.command));
  });
}

Result<void> setup_app(platform::DesktopApp& app, const Config& config, const ApiOrigin& /*origin*/) {
  platform::WindowSpec main_window;
  main_window.label = "main";
  main_window.title = config.product_name;
  main_window.uri = kAppAddress;
  main_window.init_script = kBaseInitScript;
  main_window.width = 1100;
  main_window.height = 760;
  return app.create_window(main_window);
}

void on_activate(platform::DesktopApp& app) {
  // A later launch (or the first) brings the main window forward.
  app.present_window("main");
}

}  // namespace

LaunchOptions parse_arguments(const std::vector<std::string>& args) {
  LaunchOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") options.automation = true;
  }
  return options;
}

int run_app(std::string_view api_origin_text, const LaunchOptions& launch, std::span<const platform::Asset> assets) {
  // 1. The API origin.
  auto origin = check_api_origin(api_origin_text);
  if (!origin) {
    stop("valid API origin", origin.error());
    return kStartupFailureStatus;
  }

  // 2. The application and its facilities, in order: single instance, global shortcut, updater,
  //    dialogs, deep links (the later ones come with their features).
  platform::AppOptions options;
  install_single_instance(options, launch);

  // 3. The compiled-in configuration, on its own large stack.
  auto config = build_config_on_large_stack(build_config);
  if (!config) {
    if (config.error() == kConfigPanicked) {
      std::fprintf(stderr, "%s\n", kConfigPanicked);
    } else {
      std::fprintf(stderr, "%s\n", config.error().c_str());
    }
    return kStartupFailureStatus;
  }

  options.application_id = config->identifier;
  options.product_name = config->product_name;
  options.version = config->version;
  options.data_dir = (std::filesystem::path(platform::user_data_dir()) / config->identifier / "webdata").string();
  options.assets = assets;
  options.content_security_policy = config->content_security_policy;
  options.automation = launch.automation;

  // 6. Build the application.
  auto app = platform::DesktopApp::create(options);
  if (!app) {
    stop("error while building Quorvanel", "the application could not be created");
    return kStartupFailureStatus;
  }

  // 4. The command handler.
  install_command_handler(*app);

  // 5 and 7. The setup step runs once the loop is ready, then the loop owns the thread.
  const Config cfg = *config;
  const ApiOrigin api = *origin;
  return app->run([&cfg, &api](platform::DesktopApp& a) { return setup_app(a, cfg, api); }, on_activate);
}

}  // namespace quorv
