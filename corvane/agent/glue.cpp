#include "agent/glue.h"

#include <cstdarg>

#include "agent/loader.h"
#include "agent/ngx_dem_utl.h"
#include "util/bounded_format.h"

using namespace corvane::agent;

namespace {

constexpr AgentResult kNoAgentResult{-2, nullptr};

}  // namespace

extern "C" {

AgentHandle mq_i_init(const char* qmgr_name) {
  if (mq_preload_agent(nullptr) != 0 || _local_mq_i_init == nullptr) return nullptr;
  return _local_mq_i_init(qmgr_name);
}

void mq_i_hello(AgentHandle agent) {
  if (_local_mq_i_hello != nullptr) _local_mq_i_hello(agent);
}

int mq_i_deinit(AgentHandle agent) {
  return _local_mq_i_deinit != nullptr ? _local_mq_i_deinit(agent) : -1;
}

int mq_i_start_agent(AgentHandle agent, dem_ctx* ctx, const char* product, const char* qmgr_name,
                     const char* build_identity) {
  if (_local_mq_i_start_agent == nullptr) return -1;
  return _local_mq_i_start_agent(agent, ctx, product, qmgr_name, build_identity);
}

void mq_i_stop_agent(AgentHandle agent) {
  mq_demlog(nullptr, "Stop Tracing Agent");
  if (_local_mq_i_stop_agent != nullptr) _local_mq_i_stop_agent(agent);
}

void mq_i_log(AgentHandle agent, int level, const char* text) {
  if (_local_mq_i_log != nullptr) _local_mq_i_log(agent, level, text);
}

void mq_i_logf(AgentHandle agent, int level, const char* format, ...) {
  if (_local_mq_i_log == nullptr) return;
  char line[4096];
  std::va_list args;
  va_start(args, format);
  corvane::vformat_into(line, sizeof line, format, args);
  va_end(args);
  _local_mq_i_log(agent, level, line);
}

int mq_i_flush(AgentHandle agent) {
  return _local_mq_i_flush != nullptr ? _local_mq_i_flush(agent) : -1;
}

int mq_i_span_format(AgentHandle agent) {
  return _local_mq_i_span_format != nullptr ? _local_mq_i_span_format(agent) : -1;
}

int mq_i_log_level(AgentHandle agent) {
  return _local_mq_i_log_level != nullptr ? _local_mq_i_log_level(agent) : -1;
}

int mq_i_load_cfg(AgentHandle agent, const char* source, const char* section, int flags) {
  if (_local_mq_i_load_cfg == nullptr) return -1;
  return _local_mq_i_load_cfg(agent, source, section, flags);
}

int mq_i_read_cfg(AgentHandle agent, int key, char* buffer, int size) {
  if (_local_mq_i_read_cfg == nullptr) return -1;
  return _local_mq_i_read_cfg(agent, key, buffer, size);
}

int mq_i_monitor_level(AgentHandle agent) {
  return _local_mq_i_monitor_level != nullptr ? _local_mq_i_monitor_level(agent) : -1;
}

char* mq_i_ibmmq_dest_monitor_level_off(AgentHandle agent) {
  if (_local_mq_i_ibmmq_dest_monitor_level_off == nullptr) return nullptr;
  return _local_mq_i_ibmmq_dest_monitor_level_off(agent);
}

char* mq_i_ibmmq_dest_monitor_level_quiet(AgentHandle agent) {
  if (_local_mq_i_ibmmq_dest_monitor_level_quiet == nullptr) return nullptr;
  return _local_mq_i_ibmmq_dest_monitor_level_quiet(agent);
}

char* mq_i_ibmmq_dest_monitor_level_normal(AgentHandle agent) {
  if (_local_mq_i_ibmmq_dest_monitor_level_normal == nullptr) return nullptr;
  return _local_mq_i_ibmmq_dest_monitor_level_normal(agent);
}

char* mq_i_ibmmq_dest_monitor_level_debug(AgentHandle agent) {
  if (_local_mq_i_ibmmq_dest_monitor_level_debug == nullptr) return nullptr;
  return _local_mq_i_ibmmq_dest_monitor_level_debug(agent);
}

int mq_i_ibmmq_pubsub_support(AgentHandle agent) {
  if (_local_mq_i_ibmmq_pubsub_support == nullptr) return -1;
  return _local_mq_i_ibmmq_pubsub_support(agent);
}

int mq_i_ace_cics_support(AgentHandle agent) {
  return _local_mq_i_ace_cics_support != nullptr ? _local_mq_i_ace_cics_support(agent) : -1;
}

int mq_i_check_regex_match(AgentHandle agent, const char* name, const char* pattern) {
  if (_local_mq_i_check_regex_match == nullptr) return -1;
  return _local_mq_i_check_regex_match(agent, name, pattern);
}

char* mq_i_ibmmq_rfh2_heasders_to_expose(AgentHandle agent) {
  if (_local_mq_i_ibmmq_rfh2_heasders_to_expose == nullptr) return nullptr;
  return _local_mq_i_ibmmq_rfh2_heasders_to_expose(agent);
}

int mq_i_eum_interested_meta(AgentHandle agent, const char* meta, const char* value) {
  if (_local_mq_i_eum_interested_meta == nullptr) return -1;
  return _local_mq_i_eum_interested_meta(agent, meta, value);
}

int mq_i_eum_interested_data(AgentHandle agent, const char* data, const char* value) {
  if (_local_mq_i_eum_interested_data == nullptr) return -1;
  return _local_mq_i_eum_interested_data(agent, data, value);
}

int mq_i_eum_render_js(AgentHandle agent, const char* page, const char* value, int flags) {
  if (_local_mq_i_eum_render_js == nullptr) return -1;
  return _local_mq_i_eum_render_js(agent, page, value, flags);
}

int mq_i_is_extra_header(AgentHandle agent, const char* header) {
  if (_local_mq_i_is_extra_header == nullptr) return -1;
  return _local_mq_i_is_extra_header(agent, header);
}

int mq_i_filter_url(AgentHandle agent, const char* url, int flags) {
  if (_local_mq_i_filter_url == nullptr) return -1;
  return _local_mq_i_filter_url(agent, url, flags);
}

AgentResult mq_i_alloc_spanctx(AgentHandle agent, const char* technology, SpanRequest* request) {
  if (_local_mq_i_alloc_spanctx == nullptr) return kNoAgentResult;
  return _local_mq_i_alloc_spanctx(agent, technology, request);
}

AgentResult mq_i_alloc_span(AgentHandle agent, const char* technology, SpanRequest* request) {
  if (_local_mq_i_alloc_span == nullptr) return kNoAgentResult;
  return _local_mq_i_alloc_span(agent, technology, request);
}

}  // extern "C"
