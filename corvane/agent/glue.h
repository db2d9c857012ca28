// Forwarding wrappers: the only way the exit calls the agent. Each wrapper
// calls through the loaded function pointer and returns a fixed value while
// the agent lacks the function (or none is loaded). They keep no state and
// may be called from any thread.
#pragma once

#include "agent/agent_interface.h"

extern "C" {

// Loads the agent on first use. Null when no agent could be loaded.
AgentHandle mq_i_init(const char* qmgr_name);

void mq_i_hello(AgentHandle agent);
int mq_i_deinit(AgentHandle agent);
int mq_i_start_agent(AgentHandle agent, dem_ctx* ctx, const char* product, const char* qmgr_name,
                     const char* build_identity);
void mq_i_stop_agent(AgentHandle agent);
void mq_i_log(AgentHandle agent, int level, const char* text);
// Formats into 4096 bytes (longer output is cut) and passes the text to i_log.
void mq_i_logf(AgentHandle agent, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int mq_i_flush(AgentHandle agent);
int mq_i_span_format(AgentHandle agent);
int mq_i_log_level(AgentHandle agent);
int mq_i_load_cfg(AgentHandle agent, const char* source, const char* section, int flags);
int mq_i_read_cfg(AgentHandle agent, int key, char* buffer, int size);
int mq_i_monitor_level(AgentHandle agent);
char* mq_i_ibmmq_dest_monitor_level_off(AgentHandle agent);
char* mq_i_ibmmq_dest_monitor_level_quiet(AgentHandle agent);
char* mq_i_ibmmq_dest_monitor_level_normal(AgentHandle agent);
char* mq_i_ibmmq_dest_monitor_level_debug(AgentHandle agent);
int mq_i_ibmmq_pubsub_support(AgentHandle agent);
int mq_i_ace_cics_support(AgentHandle agent);
int mq_i_check_regex_match(AgentHandle agent, const char* name, const char* pattern);
char* mq_i_ibmmq_rfh2_heasders_to_expose(AgentHandle agent);
int mq_i_eum_interested_meta(AgentHandle agent, const char* meta, const char* value);
int mq_i_eum_interested_data(AgentHandle agent, const char* data, const char* value);
int mq_i_eum_render_js(AgentHandle agent, const char* page, const char* value, int flags);
int mq_i_is_extra_header(AgentHandle agent, const char* header);
int mq_i_filter_url(AgentHandle agent, const char* url, int flags);
// Status -2 and no response when the agent lacks the function.
AgentResult mq_i_alloc_spanctx(AgentHandle agent, const char* technology, SpanRequest* request);
AgentResult mq_i_alloc_span(AgentHandle agent, const char* technology, SpanRequest* request);

}  // extern "C"
