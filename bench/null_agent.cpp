// An agent that does as little as an agent can: it answers the exit's
// questions with defaults, gives out fixed span ids and accepts every span
// without keeping it. Measured against it, a traced put shows what the exit
// itself costs.
#include <cstdlib>
#include <cstring>

#include "agent/agent_interface.h"

namespace {

int g_handle;

char* duplicate(const char* text) {
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

extern "C" {

AgentHandle i_init(const char*) { return &g_handle; }
void i_hello(AgentHandle) {}
int i_deinit(AgentHandle) { return 0; }
int i_start_agent(AgentHandle, dem_ctx*, const char*, const char*, const char*) { return 0; }
void i_stop_agent(AgentHandle) {}
void i_log(AgentHandle, int, const char*) {}
void i_logf(AgentHandle, int, const char*, ...) {}
int i_flush(AgentHandle) { return 0; }
int i_span_format(AgentHandle) { return 1; }
int i_log_level(AgentHandle) { return 1; }
int i_load_cfg(AgentHandle, const char*, const char*, int) { return 0; }
int i_read_cfg(AgentHandle, int, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 0;
}
int i_monitor_level(AgentHandle) { return 3; }
char* i_ibmmq_dest_monitor_level_off(AgentHandle) { return nullptr; }
char* i_ibmmq_dest_monitor_level_quiet(AgentHandle) { return nullptr; }
char* i_ibmmq_dest_monitor_level_normal(AgentHandle) { return nullptr; }
char* i_ibmmq_dest_monitor_level_debug(AgentHandle) { return nullptr; }
int i_ibmmq_pubsub_support(AgentHandle) { return 1; }
int i_ace_cics_support(AgentHandle) { return 0; }
int i_check_regex_match(AgentHandle, const char*, const char*) { return 0; }
char* i_ibmmq_rfh2_heasders_to_expose(AgentHandle) { return nullptr; }
int i_eum_interested_meta(AgentHandle, const char*, const char*) { return 0; }
int i_eum_interested_data(AgentHandle, const char*, const char*) { return 0; }
int i_eum_render_js(AgentHandle, const char*, const char*, int) { return 0; }
int i_is_extra_header(AgentHandle, const char*) { return 0; }
int i_filter_url(AgentHandle, const char*, int) { return 0; }
AgentResult i_alloc_spanctx(AgentHandle, const char*, SpanRequest*) {
  return AgentResult{
      0, duplicate("4bf92f3577b34da6a3ce929d0e0e4736:00f067aa0ba902b7:0000000000000000:1")};
}
AgentResult i_alloc_span(AgentHandle, const char*, SpanRequest*) { return AgentResult{0, nullptr}; }

}  // extern "C"
