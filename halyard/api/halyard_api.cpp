// The 28 functions corvane looks up by name. Each is a thin boundary: it
// finds the process's agent, calls one function of it, and never lets an
// exception out into the MQ process.
//
// Functions the exit does not call do what their names promise, plainly:
// i_hello logs a greeting, i_deinit and i_stop_agent flush and stop the
// exporter, i_load_cfg checks a configuration file without applying it,
// i_ace_cics_support and the end-user-monitoring functions answer "not
// supported" (0), i_is_extra_header tells whether a header is exposed, and
// i_filter_url filters nothing (0).

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "agent.h"
#include "agent/agent_interface.h"
#include "config/config_loader.h"
#include "patterns/pattern_bounds.h"
#include "platform/os.h"

using halyard::Agent;

namespace {

Agent* agent_of(AgentHandle handle) {
  return handle != nullptr ? static_cast<Agent*>(handle) : halyard::existing_agent();
}

template <typename Result, typename Body>
Result guarded(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

char* copy_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text->size() + 1));
  if (copy != nullptr) std::memcpy(copy, text->c_str(), text->size() + 1);
  return copy;
}

constexpr AgentResult kFailed{-1, nullptr};

// body with the handle's agent, or fallback when there is none yet (a null
// handle before i_init), so that a caller that asks too early gets an
// answer, never a crash.
template <typename Result, typename Body>
Result with_agent(AgentHandle handle, Result fallback, Body&& body) noexcept {
  return guarded(fallback, [&]() -> Result {
    Agent* a = agent_of(handle);
    return a != nullptr ? body(*a) : fallback;
  });
}

}  // namespace

extern "C" {

AgentHandle i_init(const char* qmgr_name) {
  return guarded<AgentHandle>(nullptr, [&] { return halyard::process_agent(qmgr_name); });
}

void i_hello(AgentHandle agent) {
  guarded(0, [&] {
    if (Agent* a = agent_of(agent)) a->log_line(halyard::kDebug, "hello from halyard");
    return 0;
  });
}

int i_deinit(AgentHandle agent) {
  return with_agent(agent, -1, [](Agent& a) {
    a.stop();
    return 0;
  });
}

int i_start_agent(AgentHandle agent, dem_ctx* ctx, const char* product, const char* qmgr_name,
                  const char* build_identity) {
  return guarded(-1, [&] {
    Agent* a = agent_of(agent);
    if (a == nullptr) return -1;
    (void)qmgr_name;  // the name given to i_init is the one reported
    const bool started = a->start(product != nullptr ? product : "",
                                  build_identity != nullptr ? build_identity : "");
    if (!started && ctx != nullptr && ctx->err_stream != nullptr) {
      std::fputs("halyard: the agent could not start\n", ctx->err_stream);
    }
    return started ? 0 : -1;
  });
}

void i_stop_agent(AgentHandle agent) { i_deinit(agent); }

void i_log(AgentHandle agent, int level, const char* text) {
  guarded(0, [&] {
    if (Agent* a = agent_of(agent); a != nullptr && text != nullptr) a->log_line(level, text);
    return 0;
  });
}

void i_logf(AgentHandle agent, int level, const char* format, ...) {
  if (format == nullptr) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  i_log(agent, level, text);
}

// Called by every disconnect: the connection's spans go to the exporter now,
// and the application never waits for the network. What is still queued
// when the process ends is exported by the exit handler, within the flush
// timeout.
int i_flush(AgentHandle agent) {
  return guarded(-1, [&] {
    Agent* a = agent_of(agent);
    if (a == nullptr) return -1;
    a->request_flush();
    return 0;
  });
}

int i_span_format(AgentHandle agent) {
  return with_agent(agent, -1, [](Agent& a) { return a.settings()->exit.span_format; });
}

int i_log_level(AgentHandle agent) {
  return with_agent(agent, -1, [](Agent& a) { return a.settings()->exit.log_level; });
}

int i_load_cfg(AgentHandle agent, const char* source, const char*, int) {
  return guarded(-1, [&] {
    if (source == nullptr) return -1;
    const std::string path = source;
    auto environment = [&](const char* name) -> const char* {
      return std::strcmp(name, "HALYARD_CONFIG") == 0 ? path.c_str() : nullptr;
    };
    const auto loaded = halyard::load_options(environment, "");
    if (Agent* a = agent_of(agent)) {
      for (const auto& error : loaded.errors) a->log_line(halyard::kError, error);
      for (const auto& problem : loaded.problems) a->log_line(halyard::kWarn, problem);
    }
    return loaded.problems.empty() && loaded.errors.empty() ? 0 : -1;
  });
}

int i_read_cfg(AgentHandle agent, int key, char* buffer, int size) {
  return with_agent(agent, -1, [&](Agent& a) {
    if (buffer == nullptr || size <= 0) return -1;
    const auto settings = a.settings();
    const auto& exit = settings->exit;
    std::string_view value;
    if (key == AGENT_CFG_HOST_NAME) {
      value = exit.host_name;
    } else if (key == AGENT_CFG_STREAMING_QUEUES) {
      if (exit.streaming_queues) value = *exit.streaming_queues;
    } else if (key == AGENT_CFG_REPLY_CORRELATION) {
      value = exit.reply_correlation ? "true" : "false";
    } else {
      return -1;
    }
    // A cut pattern would match other names: the caller asks again with
    // room for all of it. A host name is only shown, and cut as before.
    const auto room = static_cast<std::size_t>(size);
    if (key != AGENT_CFG_HOST_NAME && value.size() >= room) {
      return static_cast<int>(std::min<std::size_t>(value.size() + 1, INT_MAX));
    }
    const std::size_t copied = std::min(value.size(), room - 1);
    if (copied > 0) std::memcpy(buffer, value.data(), copied);
    buffer[copied] = '\0';
    return 0;
  });
}

int i_monitor_level(AgentHandle agent) {
  return with_agent(agent, -1, [](Agent& a) { return a.settings()->exit.default_trace_level; });
}

char* i_ibmmq_dest_monitor_level_off(AgentHandle agent) {
  return with_agent<char*>(
      agent, nullptr, [](Agent& a) { return copy_or_null(a.settings()->exit.destinations_off); });
}

char* i_ibmmq_dest_monitor_level_quiet(AgentHandle agent) {
  return with_agent<char*>(
      agent, nullptr, [](Agent& a) { return copy_or_null(a.settings()->exit.destinations_quiet); });
}

char* i_ibmmq_dest_monitor_level_normal(AgentHandle agent) {
  return with_agent<char*>(agent, nullptr, [](Agent& a) {
    return copy_or_null(a.settings()->exit.destinations_normal);
  });
}

char* i_ibmmq_dest_monitor_level_debug(AgentHandle agent) {
  return with_agent<char*>(
      agent, nullptr, [](Agent& a) { return copy_or_null(a.settings()->exit.destinations_debug); });
}

int i_ibmmq_pubsub_support(AgentHandle agent) {
  return with_agent(agent, -1, [](Agent& a) { return a.settings()->exit.pubsub_support ? 1 : 0; });
}

int i_ace_cics_support(AgentHandle) { return 0; }

// A pattern beyond what one may cost (common/patterns/pattern_bounds.h) is never
// compiled: -1, as for one that is not valid.
int i_check_regex_match(AgentHandle, const char* name, const char* pattern) {
  return guarded(-1, [&] {
    if (name == nullptr || pattern == nullptr || pattern[0] == '\0') return 0;
    if (common::pattern_bounds_problem(pattern) != nullptr) return -1;
    return halyard::os::extended_regex_search(name, pattern);
  });
}

char* i_ibmmq_rfh2_heasders_to_expose(AgentHandle agent) {
  return with_agent<char*>(
      agent, nullptr, [](Agent& a) { return copy_or_null(a.settings()->exit.headers_to_expose); });
}

int i_eum_interested_meta(AgentHandle, const char*, const char*) { return 0; }

int i_eum_interested_data(AgentHandle, const char*, const char*) { return 0; }

int i_eum_render_js(AgentHandle, const char*, const char*, int) { return 0; }

int i_is_extra_header(AgentHandle agent, const char* header) {
  return with_agent(agent, -1, [&](Agent& a) {
    const auto settings = a.settings();
    const auto& exposed = settings->exit.headers_to_expose;
    if (header == nullptr || !exposed) return 0;
    std::string list = "," + *exposed + ",";
    std::erase(list, ' ');
    return list.find("," + std::string(header) + ",") != std::string::npos ? 1 : 0;
  });
}

int i_filter_url(AgentHandle, const char*, int) { return 0; }

AgentResult i_alloc_spanctx(AgentHandle agent, const char*, SpanRequest* request) {
  return guarded(kFailed, [&] {
    Agent* a = agent_of(agent);
    if (a == nullptr || request == nullptr) return kFailed;
    char* response = a->allocate_context(*request);
    if (response == nullptr) return kFailed;
    return AgentResult{0, response};
  });
}

AgentResult i_alloc_span(AgentHandle agent, const char*, SpanRequest* request) {
  return guarded(kFailed, [&] {
    Agent* a = agent_of(agent);
    if (a == nullptr || request == nullptr) return kFailed;
    return AgentResult{a->accept_span(*request) ? 0 : -1, nullptr};
  });
}

// Not called by the exit: for programs and tests that must know their spans
// have left. Waits until every span handed over before the call is exported
// or lost, at most timeout_ms (the configured flush timeout when negative);
// 0 when none is left, 1 when the wait ended first, -1 without an agent.
int halyard_flush_wait(int timeout_ms) {
  return guarded(-1, [&] {
    Agent* a = halyard::existing_agent();
    if (a == nullptr) return -1;
    const auto timeout = timeout_ms < 0 ? a->settings()->exporting.flush_timeout
                                        : std::chrono::milliseconds(timeout_ms);
    return a->flush_and_wait(timeout) ? 0 : 1;
  });
}

}  // extern "C"
