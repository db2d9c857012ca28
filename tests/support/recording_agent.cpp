// The recording agent library. Build variants: RECORDING_AGENT_WITHOUT_RENDER_JS
// leaves out i_eum_render_js (an incompatible agent); RECORDING_AGENT_START_FAILS
// refuses every i_start_agent. Everything else is scripted at run time.
#include "recording_agent.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

using recording::Call;
using recording::copy_text;
using recording::RecordedRequest;

namespace {

recording::RecordingAgent& agent() {
  static recording::RecordingAgent instance;
  return instance;
}

// The handle the agent gives out; any non-null value would do.
int g_handle_storage;
AgentHandle handle() { return &g_handle_storage; }

char* duplicate(const recording::Text& text) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text->size() + 1));
  std::memcpy(copy, text->c_str(), text->size() + 1);
  return copy;
}

void record(const char* function, AgentHandle h, std::vector<recording::Text> texts = {},
            std::vector<int64_t> numbers = {}) {
  Call call;
  call.function = function;
  call.agent = h;
  call.texts = std::move(texts);
  call.numbers = std::move(numbers);
  agent().record(std::move(call));
}

AgentResult to_result(const recording::Answer& answer) {
  return AgentResult{answer.status, duplicate(answer.response)};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) recording::RecordingAgent* recording_agent_instance() {
  return &agent();
}

AgentHandle i_init(const char* qmgr_name) {
  record("i_init", nullptr, {copy_text(qmgr_name)});
  return handle();
}

void i_hello(AgentHandle h) { record("i_hello", h); }

int i_deinit(AgentHandle h) {
  record("i_deinit", h);
  return 0;
}

int i_start_agent(AgentHandle h, dem_ctx* ctx, const char* product, const char* qmgr_name,
                  const char* build_identity) {
  record("i_start_agent", h, {copy_text(product), copy_text(qmgr_name), copy_text(build_identity)},
         {ctx != nullptr ? ctx->flags : -1, ctx != nullptr && ctx->err_stream != nullptr ? 1 : 0});
#ifdef RECORDING_AGENT_START_FAILS
  return 1;
#else
  return agent().script().start_result;
#endif
}

void i_stop_agent(AgentHandle h) { record("i_stop_agent", h); }

void i_log(AgentHandle h, int level, const char* text) {
  record("i_log", h, {copy_text(text)}, {level});
}

__attribute__((format(printf, 3, 4))) void i_logf(AgentHandle h, int level, const char* format,
                                                  ...) {
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  record("i_logf", h, {copy_text(line)}, {level});
}

int i_flush(AgentHandle h) {
  record("i_flush", h);
  return agent().script().flush_result;
}

int i_span_format(AgentHandle h) {
  record("i_span_format", h);
  return agent().script().span_format;
}

int i_log_level(AgentHandle h) {
  record("i_log_level", h);
  return agent().script().log_level;
}

int i_load_cfg(AgentHandle h, const char* source, const char* section, int flags) {
  record("i_load_cfg", h, {copy_text(source), copy_text(section)}, {flags});
  return 0;
}

int i_read_cfg(AgentHandle h, int key, char* buffer, int size) {
  record("i_read_cfg", h, {}, {key, size});
  const recording::Text host = agent().script().host_name;
  if (key == AGENT_CFG_HOST_NAME && host && buffer != nullptr && size > 0) {
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", host->c_str());
  }
  const recording::Text correlation = agent().script().reply_correlation;
  if (key == AGENT_CFG_REPLY_CORRELATION) {
    if (!correlation) return -1;
    if (buffer != nullptr && size > 0) {
      std::snprintf(buffer, static_cast<std::size_t>(size), "%s", correlation->c_str());
    }
    return 0;
  }
  const recording::Text streaming = agent().script().streaming_queues;
  if (key == AGENT_CFG_STREAMING_QUEUES && streaming && buffer != nullptr && size > 0) {
    if (streaming->size() >= static_cast<std::size_t>(size)) {
      return static_cast<int>(streaming->size() + 1);
    }
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", streaming->c_str());
  }
  return 0;
}

int i_monitor_level(AgentHandle h) {
  record("i_monitor_level", h);
  return agent().script().monitor_level;
}

char* i_ibmmq_dest_monitor_level_off(AgentHandle h) {
  record("i_ibmmq_dest_monitor_level_off", h);
  return duplicate(agent().script().dest_off);
}

char* i_ibmmq_dest_monitor_level_quiet(AgentHandle h) {
  record("i_ibmmq_dest_monitor_level_quiet", h);
  return duplicate(agent().script().dest_quiet);
}

char* i_ibmmq_dest_monitor_level_normal(AgentHandle h) {
  record("i_ibmmq_dest_monitor_level_normal", h);
  return duplicate(agent().script().dest_normal);
}

char* i_ibmmq_dest_monitor_level_debug(AgentHandle h) {
  record("i_ibmmq_dest_monitor_level_debug", h);
  return duplicate(agent().script().dest_debug);
}

int i_ibmmq_pubsub_support(AgentHandle h) {
  record("i_ibmmq_pubsub_support", h);
  return agent().script().pubsub_support;
}

int i_ace_cics_support(AgentHandle h) {
  record("i_ace_cics_support", h);
  return 0;
}

int i_check_regex_match(AgentHandle h, const char* name, const char* pattern) {
  record("i_check_regex_match", h, {copy_text(name), copy_text(pattern)});
  return 0;
}

char* i_ibmmq_rfh2_heasders_to_expose(AgentHandle h) {
  record("i_ibmmq_rfh2_heasders_to_expose", h);
  return duplicate(agent().script().headers);
}

int i_eum_interested_meta(AgentHandle h, const char* meta, const char* value) {
  record("i_eum_interested_meta", h, {copy_text(meta), copy_text(value)});
  return 0;
}

int i_eum_interested_data(AgentHandle h, const char* data, const char* value) {
  record("i_eum_interested_data", h, {copy_text(data), copy_text(value)});
  return 0;
}

#ifndef RECORDING_AGENT_WITHOUT_RENDER_JS
int i_eum_render_js(AgentHandle h, const char* page, const char* value, int flags) {
  record("i_eum_render_js", h, {copy_text(page), copy_text(value)}, {flags});
  return 0;
}
#endif

int i_is_extra_header(AgentHandle h, const char* header) {
  record("i_is_extra_header", h, {copy_text(header)});
  return 0;
}

int i_filter_url(AgentHandle h, const char* url, int flags) {
  record("i_filter_url", h, {copy_text(url)}, {flags});
  return 0;
}

AgentResult i_alloc_spanctx(AgentHandle h, const char* technology, SpanRequest* request) {
  Call call;
  call.function = "i_alloc_spanctx";
  call.agent = h;
  call.texts = {copy_text(technology)};
  call.request = RecordedRequest::of(request);
  agent().record(std::move(call));
  return to_result(agent().next_spanctx_answer(request));
}

AgentResult i_alloc_span(AgentHandle h, const char* technology, SpanRequest* request) {
  Call call;
  call.function = "i_alloc_span";
  call.agent = h;
  call.texts = {copy_text(technology)};
  call.request = RecordedRequest::of(request);
  agent().record(std::move(call));
  return to_result(agent().next_span_answer());
}

}  // extern "C"
