/*
 * TestCa makes a throwaway CA and a localhost server certificate with openssl in a fresh /tmp
 * directory. RecordingServer runs a Node HTTPS server with that certificate as a child process.
 * The test steers it through a JSON rules file and reads what it received from two JSON-lines
 * files, the request log and the arrivals. All three files sit in the CA's directory under the
 * server's name.
 */
#pragma once
// Test support: a throwaway CA and server certificate made with openssl, and the Node recording
// server (recording_server.mjs) started on a loopback port, trusted only through that CA.
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

// Passed to posix_spawnp so node inherits this process's environment.
extern char** environ;

namespace quorv::test {

class TestCa {
 public:
  // Makes a CA and a certificate for localhost / 127.0.0.1 signed by it, in a fresh directory.
  TestCa() {
    char tmpl[] = "/tmp/quorv-ca-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    std::ofstream(dir_ / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                       "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    const std::string d = dir_.string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Both keys are unencrypted P-256 keys (-nodes); the CA certificate is self-signed and valid
    // for two days.
    run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.crt -days 2" +
        " -subj '/CN=Quorvanel Test CA' -addext basicConstraints=critical,CA:TRUE" +
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=localhost");
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d + "/ca.key" +
        " -CAcreateserial -out " + d + "/server.crt -days 2 -extfile " + d + "/ext.cnf");
  }
  ~TestCa() {
    std::error_code ec;
    // The error_code overload means a failed removal is ignored rather than thrown from the
    // destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string ca_file() const { return (dir_ / "ca.crt").string(); }
  std::string cert_file() const { return (dir_ / "server.crt").string(); }
  std::string key_file() const { return (dir_ / "server.key").string(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static void run(const std::string& cmd) {
    // Output is discarded; any non-zero status, including one from a missing openssl, throws with
    // the full command line.
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  }
  std::filesystem::path dir_;
};

class RecordingServer {
 public:
  explicit RecordingServer(const TestCa& ca, const std::string& name = "server")
      : rules_(ca.dir() / (name + "-rules.json")),
        log_(ca.dir() / (name + "-log.jsonl")),
        arrivals_(ca.dir() / (name + "-arrivals.jsonl")) {
    // Writes an empty rule array and empties both logs before node starts, so the server never
    // reads files left by an earlier server of the same name.
    set_rules(nlohmann::json::array());
    clear_log();
    int out[2];
    int in[2];
    // Both pipes are close-on-exec, so only the dup2'd ends reach node: out carries its stdout,
    // where it announces the port, and in becomes its stdin.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The server's standard input stays open while this process lives; it exits when it closes.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const std::string script = "support/transport/recording_server.mjs";
    std::vector<std::string> args = {"node",
                                     script,
                                     "--cert=" + ca.cert_file(),
                                     "--key=" + ca.key_file(),
                                     "--rules=" + rules_.string(),
                                     "--log=" + log_.string(),
                                     "--arrivals=" + arrivals_.string()};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp looks up node on PATH; the script path is relative, so the test must run from
    // the directory that holds support/.
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copies of the child's ends so that out reaches end of file if node
    // dies, and it keeps the write end of stdin as stdin_.
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start node");
    FILE* f = fdopen(out[0], "r");
    char line[64] = {};
    // The first stdout line must read "PORT <n>"; anything else, or end of file, throws.
    if (!f || !fgets(line, sizeof line, f) || std::sscanf(line, "PORT %d", &port_) != 1) {
      throw std::runtime_error("recording server did not start");
    }
    fclose(f);
  }
  ~RecordingServer() {
    // Closing stdin lets the server exit on its own; SIGTERM and waitpid then make sure it is gone
    // and reaped.
    close(stdin_);
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://localhost:" + std::to_string(port_); }

  void set_rules(const nlohmann::json& rules) {
    // The rules go to a temporary file that is renamed over the rules file, so the server never
    // reads a half-written rule set.
    const auto tmp = rules_.string() + ".tmp";
    std::ofstream(tmp) << rules.dump();
    std::filesystem::rename(tmp, rules_);
  }
  void clear_log() {
    std::ofstream(log_, std::ios::trunc).flush();
    std::ofstream(arrivals_, std::ios::trunc).flush();
  }

  // How many requests the server has read so far, answered or not.
  size_t arrivals() const {
    std::ifstream in(arrivals_);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return n;
  }

  // Every request received so far, in the order the server finished reading them.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  // The raw headers of a recorded request as (name, value) pairs, in the order sent.
  static std::vector<std::pair<std::string, std::string>> header_pairs(const nlohmann::json& request) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& h = request.at("headers");
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.emplace_back(h[i].get<std::string>(), h[i + 1].get<std::string>());
    return out;
  }

 private:
  std::filesystem::path rules_;
  std::filesystem::path log_;
  std::filesystem::path arrivals_;
  int stdin_ = -1;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quorv::test
