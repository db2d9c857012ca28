// The exit's code linked into the fuzzer and driven by the stand-in queue
// manager, with the recording agent as its agent: a connection whose MQAXP,
// handles and agent are real, set up once per process.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/loader.h"
#include "exit/api_exits.h"
#include "exit/exit_user_area.h"
#include "message_handles.h"
#include "queue_manager.h"
#include "recording_agent.h"

namespace fuzzing {

class ExitUnderFuzz {
 public:
  static ExitUnderFuzz& instance() {
    static ExitUnderFuzz exit;
    return exit;
  }

  recording::RecordingAgent& agent() { return *agent_; }
  mqsim::Connection& connection() { return *connection_; }
  ExitUserArea* area() { return corvane::user_area_of(&connection_->exit().parms()); }
  MQHMSG exit_handle() { return connection_->exit().exit_message_handle(); }
  MQAXP& parms(MQLONG reason, MQLONG function) {
    return connection_->exit().prepare_call(reason, function);
  }
  MQAXC& context() { return connection_->exit().context(); }

  // Empties the exit's handle (supplying it again, as at every MQ call) and
  // the agent's record between inputs.
  void reset() {
    connection_->exit().begin_api_call();
    connection_->clear_mq_calls();
    agent_->reset();
    area()->cacheEmpty = 1;
  }

 private:
  ExitUnderFuzz() {
    std::fflush(stdout);
    if (mq_debug_preload_agent(CORVANE_RECORDING_AGENT) != 0) std::abort();
    void* library = dlopen(CORVANE_RECORDING_AGENT, RTLD_NOW);
    auto* instance_of = reinterpret_cast<recording::RecordingAgent* (*)()>(
        dlsym(library, "recording_agent_instance"));
    agent_ = instance_of();
    qmgr_.add_api_exit({"corvane", "(in process)", "EntryPoint", ""}, &EntryPoint);
    connection_ = qmgr_.connect();
    if (!connection_->connected() || area() == nullptr) std::abort();
  }

  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
  recording::RecordingAgent* agent_ = nullptr;
};

// Every tag document the agent received must be one JSON object that fits
// the 3072-byte document.
inline void require_valid_documents(recording::RecordingAgent& agent) {
  for (const auto& call : agent.calls_of("i_alloc_span")) {
    const std::string tags = call.request->tags.value_or("");
    if (tags.size() >= 3072) std::abort();
    const auto parsed = nlohmann::json::parse(tags, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      std::fprintf(stderr, "invalid tag document: %s\n", tags.c_str());
      std::abort();
    }
  }
}

}  // namespace fuzzing
