// An OTLP/gRPC receiver that is not ours: gRPC's JavaScript server
// (tests/otlp_decoder/grpc_receiver.cjs) in a Node process of its own,
// answering each Export call as scripted and noting what each call
// carried. A test that needs it fails with the reason when Node or the
// packages are missing (the test command installs them).
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "installed_exit.h"
#include "test_paths.h"

extern char** environ;

namespace testsupport {

class GrpcReceiver {
 public:
  // answers: taken in turn by the calls, the last one repeated (see
  // grpc_receiver.cjs: ok, partial, status:<code>, exhausted-retry,
  // unavailable-retry, silent).
  explicit GrpcReceiver(const std::vector<std::string>& answers)
      : dir_(make_temp_directory("grpc-receiver-")) {
    const std::filesystem::path decoder = kOtlpDecoderDirectory;
    if (!std::filesystem::exists(decoder / "node_modules" / "@grpc" / "grpc-js")) {
      failure_ = "gRPC's JavaScript server is not installed: run npm ci in " + decoder.string() +
                 " (scripts/test.sh does)";
      return;
    }
    int out[2];
    if (pipe(out) != 0) {
      failure_ = "no pipe";
      return;
    }
    std::vector<std::string> args = {"node", (decoder / "grpc_receiver.cjs").string(),
                                     (dir_ / "calls.jsonl").string()};
    args.insert(args.end(), answers.begin(), answers.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawnp(&child_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      failure_ = "node could not be started";
      child_ = -1;
      return;
    }
    // "listening <port>", within a generous start-up time.
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 20000) > 0) {
      char buffer[128];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (line.rfind("listening ", 0) != 0) {
      failure_ = "the gRPC receiver did not start: '" + line + "'";
      return;
    }
    port_ = std::stoi(line.substr(10));
  }

  ~GrpcReceiver() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  GrpcReceiver(const GrpcReceiver&) = delete;
  GrpcReceiver& operator=(const GrpcReceiver&) = delete;

  // Why it is not running; empty when it is.
  const std::string& failure() const { return failure_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Each metrics request, as OpenTelemetry JavaScript's codec read it.
  std::vector<nlohmann::json> metrics_requests() const {
    std::vector<nlohmann::json> requests;
    std::ifstream in(dir_ / "calls.jsonl.metrics");
    for (std::string line; std::getline(in, line);) {
      // The server may be writing the last line as it is read.
      auto request = nlohmann::json::parse(line, nullptr, false);
      if (!request.is_discarded()) requests.push_back(std::move(request));
    }
    return requests;
  }

  // One object per call: call, names, userAgent, deadlineLeftMs, atMs.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> calls;
    std::ifstream in(dir_ / "calls.jsonl");
    for (std::string line; std::getline(in, line);) calls.push_back(nlohmann::json::parse(line));
    return calls;
  }

 private:
  std::filesystem::path dir_;
  pid_t child_ = -1;
  int port_ = 0;
  std::string failure_;
};

}  // namespace testsupport
