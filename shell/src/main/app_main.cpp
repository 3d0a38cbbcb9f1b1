#include "main/app_main.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "main/setup.hpp"
#include "platform/desktop_app.hpp"
#include "platform/instance_shell.hpp"
#include "runtime/runtime.hpp"

namespace quorv {

namespace {

void stop(const char* message, const std::string& error) { std::fprintf(stderr, "%s: %s\n", message, error.c_str()); }

void install_single_instance(platform::AppOptions& options, const LaunchOptions& launch) {
  // GtkApplication uniqueness on the session bus; a driven instance must not hand itself over
  // unless a test asks for exactly that.
  options.unique = !launch.automation || launch.single_instance;
  options.open_arguments = launch.addresses;
}

}  // namespace

LaunchOptions parse_arguments(const std::vector<std::string>& args) {
  LaunchOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") {
      options.automation = true;
    } else if (args[i] == "--single-instance") {
      options.single_instance = true;
    } else if (!args[i].starts_with("-")) {
      options.addresses.push_back(args[i]);
    }
  }
  return options;
}

int run_app(std::string_view api_origin_text, const LaunchOptions& launch, std::span<const platform::Asset> assets) {
  // A bad API origin ends the launch before anything is built.
  auto origin = check_api_origin(api_origin_text);
  if (!origin) {
    stop("valid API origin", origin.error());
    return kStartupFailureStatus;
  }

  // Single-instance handling goes into the options first: a second launch hands its addresses to
  // the running instance instead of building a window of its own.
  platform::AppOptions options;
  install_single_instance(options, launch);

  // The compiled-in configuration, read on a large stack of its own.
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

  // The application itself, once its options are complete.
  auto app = platform::DesktopApp::create(options);
  if (!app) {
    stop("error while building Quorvanel", "the application could not be created");
    return kStartupFailureStatus;
  }

  // The commands' tasks run on the runtime, off the GTK thread.
  runtime::Runtime tasks;
  ProductFeatures features(*config, tasks, launch.trust_file);

  // The setup step runs once the loop is ready, then the loop owns the thread. A later launch
  // activates this instance (the main window comes forward) or, with addresses of the
  // application's scheme, hands them over as a deep link.
  const ApiOrigin api = *origin;
  auto desktop = platform::make_gtk_shell_platform(*app, config->product_name, config->version, config->identifier);
  Application application(
      *desktop, *config, features, [&tasks](std::function<void()> task) { tasks.spawn(std::move(task)); },
      std::make_shared<DiskLane>(tasks));
  // Quitting ends the runtime's tasks (the updater's timers and downloads first, then the disk
  // lane's queued writes) while the application state they use still exists.
  struct StopTasks {
    runtime::Runtime& tasks;
    ~StopTasks() { tasks.stop(); }
  } stop_tasks{tasks};
  platform::install_open_handler(
      *app, [&application](const std::vector<std::string>& arguments) { on_open(application, arguments); });
  auto start = [&application, &api](platform::DesktopApp&) -> Result<void> { return application.setup(api); };
  return app->run(start, [&application](platform::DesktopApp&) { on_second_instance(application); });
}

}  // namespace quorv
