/* The interface between the corvane exit and the halyard tracing agent.
 *
 * corvane loads halyard at run time and finds these 28 functions by name;
 * this header is the only file the two share, so it stays plain C.
 *
 * Ownership: every string the agent returns (configuration values,
 * AgentResult.response) is allocated with malloc and released by the caller
 * with free. A SpanRequest and every string it points to belong to the
 * caller and are valid only during the call.
 *
 * Threading: after i_start_agent, the functions may be called from many
 * threads at once. */
#ifndef CORVANE_AGENT_INTERFACE_H
#define CORVANE_AGENT_INTERFACE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* AgentHandle;

typedef struct AgentResult {
  int32_t status; /* 0 = success */
  char* response; /* from malloc, may be null; the caller frees it */
} AgentResult;

/* Span kinds. A span-context request carries 0. */
enum { SPAN_KIND_CONTEXT = 0, SPAN_KIND_PUT = 3, SPAN_KIND_GET = 4 };

/* Nineteen eight-byte words; words the exit does not use stay zero. Times
 * are microseconds since 1970-01-01 UTC. */
typedef struct SpanRequest {
  const char* name; /* 0 */
  int32_t kind;     /* 1, first four bytes */
  int32_t kindReserved;
  int64_t startTime;        /* 2 */
  int64_t endTime;          /* 3 */
  const char* traceId;      /* 4 */
  const char* parentSpanId; /* 5 */
  const char* spanId;       /* 6 */
  const char* sampled;      /* 7 */
  uint64_t reserved8;       /* 8 */
  const char* tags;         /* 9: JSON tag document */
  uint64_t reserved10;
  uint64_t reserved11;
  uint64_t reserved12;
  const char* endpointId; /* 13 */
  /* 14: when the MQ call that got the message began (MQGET's before-call);
   * 0 when unknown, as for a delivery to a consumer function. */
  int64_t callStartTime;
  /* 15: when the consumer function the message was delivered to returned;
   * 0 otherwise. An agent that knows only the words above reads neither. */
  int64_t processEndTime;
  /* 16: the length of tags (strlen) when the exit knows it, so that the
   * agent need not count it; 0 otherwise. */
  uint64_t tagsLength;
  uint64_t reserved17;
  uint64_t reserved18;
} SpanRequest;

typedef struct dem_ctx {
  int flags;
  void* reserved;
  FILE* err_stream; /* may be null */
} dem_ctx;

/* Agent log levels. */
enum { AGENT_LOG_DEBUG = 0, AGENT_LOG_INFO = 1, AGENT_LOG_WARN = 2, AGENT_LOG_ERROR = 3 };

/* Configuration keys of i_read_cfg. It answers 0 when it wrote the value
 * (an empty text: none configured), -1 for a key it does not know, and,
 * when the buffer is too small, the size the value needs (above 0). */
enum {
  AGENT_CFG_HOST_NAME = 1,
  /* The streaming queues' pattern: a POSIX extended regular expression. */
  AGENT_CFG_STREAMING_QUEUES = 2,
  /* Whether a reply without trace context continues the trace of the get
   * it answers by its CorrelId: "false" turns it off (on when unknown). */
  AGENT_CFG_REPLY_CORRELATION = 3
};

/* The 28 functions, as (name, result, parameter list). */
#define CORVANE_AGENT_FUNCTIONS(X)                                                             \
  X(i_init, AgentHandle, (const char* qmgr_name))                                              \
  X(i_hello, void, (AgentHandle agent))                                                        \
  X(i_deinit, int, (AgentHandle agent))                                                        \
  X(i_start_agent, int,                                                                        \
    (AgentHandle agent, dem_ctx * ctx, const char* product, const char* qmgr_name,             \
     const char* build_identity))                                                              \
  X(i_stop_agent, void, (AgentHandle agent))                                                   \
  X(i_log, void, (AgentHandle agent, int level, const char* text))                             \
  X(i_logf, void, (AgentHandle agent, int level, const char* format, ...))                     \
  X(i_flush, int, (AgentHandle agent))                                                         \
  X(i_span_format, int, (AgentHandle agent))                                                   \
  X(i_log_level, int, (AgentHandle agent))                                                     \
  X(i_load_cfg, int, (AgentHandle agent, const char* source, const char* section, int flags))  \
  X(i_read_cfg, int, (AgentHandle agent, int key, char* buffer, int size))                     \
  X(i_monitor_level, int, (AgentHandle agent))                                                 \
  X(i_ibmmq_dest_monitor_level_off, char*, (AgentHandle agent))                                \
  X(i_ibmmq_dest_monitor_level_quiet, char*, (AgentHandle agent))                              \
  X(i_ibmmq_dest_monitor_level_normal, char*, (AgentHandle agent))                             \
  X(i_ibmmq_dest_monitor_level_debug, char*, (AgentHandle agent))                              \
  X(i_ibmmq_pubsub_support, int, (AgentHandle agent))                                          \
  X(i_ace_cics_support, int, (AgentHandle agent))                                              \
  X(i_check_regex_match, int, (AgentHandle agent, const char* name, const char* pattern))      \
  X(i_ibmmq_rfh2_heasders_to_expose, char*, (AgentHandle agent))                               \
  X(i_eum_interested_meta, int, (AgentHandle agent, const char* meta, const char* value))      \
  X(i_eum_interested_data, int, (AgentHandle agent, const char* data, const char* value))      \
  X(i_eum_render_js, int, (AgentHandle agent, const char* page, const char* value, int flags)) \
  X(i_is_extra_header, int, (AgentHandle agent, const char* header))                           \
  X(i_filter_url, int, (AgentHandle agent, const char* url, int flags))                        \
  X(i_alloc_spanctx, AgentResult,                                                              \
    (AgentHandle agent, const char* technology, SpanRequest* request))                         \
  X(i_alloc_span, AgentResult, (AgentHandle agent, const char* technology, SpanRequest* request))

#define CORVANE_DECLARE_AGENT_FUNCTION(name, result, params) \
  typedef result(*name##_fn) params;                         \
  result name params;
CORVANE_AGENT_FUNCTIONS(CORVANE_DECLARE_AGENT_FUNCTION)
#undef CORVANE_DECLARE_AGENT_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
