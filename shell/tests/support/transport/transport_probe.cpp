// Test support: one run of the shell's transport, as the application builds it (jar restored
// from and saved to the Secret Service), making the requests named on the command line and
// printing one JSON line per answer. A fresh run is a restart of the application.
//
//   transport_probe --origin=https://localhost:PORT --ca=FILE --service=NAME METHOD:PATH[|BODY] ...
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/keychain.hpp"
#include "runtime/runtime.hpp"
#include "transport/transport.hpp"

namespace {

int probe(int argc, char** argv) {
  using namespace quorv;
  std::string origin, ca, service;
  struct Call {
    std::string method, path;
    std::optional<std::string> body;
  };
  std::vector<Call> calls;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--origin=", 0) == 0) {
      origin = a.substr(9);
    } else if (a.rfind("--ca=", 0) == 0) {
      ca = a.substr(5);
    } else if (a.rfind("--service=", 0) == 0) {
      service = a.substr(10);
    } else if (const auto colon = a.find(':'); colon != std::string::npos) {
      const auto bar = a.find('|', colon);
      Call c{a.substr(0, colon), a.substr(colon + 1, bar == std::string::npos ? std::string::npos : bar - colon - 1),
             std::nullopt};
      if (bar != std::string::npos) c.body = a.substr(bar + 1);
      calls.push_back(std::move(c));
    }
  }
  runtime::Runtime runtime(2);
  transport::TransportConfig config{origin, {}};
  config.http.ca_file = ca;
  auto t = transport::build_http_client(config, platform::make_secret_service_keychain(service, "session"), true,
                                        runtime.executor());
  for (const auto& call : calls) {
    std::promise<nlohmann::ordered_json> answer;
    asio::co_spawn(
        runtime.executor(),
        [&]() -> asio::awaitable<void> {
          auto r = co_await t->api_request(call.path, call.method, call.body);
          // The answer does not wait for the keyring; what it reports does.
          co_await t->keychain_settled();
          nlohmann::ordered_json out;
          if (r) {
            out["status"] = r->status;
            out["body"] = r->body;
          } else {
            out["error"] = r.error();
          }
          out["persists"] = t->persists();
          answer.set_value(out);
        },
        asio::detached);
    std::printf("%s\n", answer.get_future().get().dump().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return probe(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transport_probe: %s\n", e.what());
    return 1;
  }
}
