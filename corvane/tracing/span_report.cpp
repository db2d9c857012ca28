#include "tracing/span_report.h"

#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "util/malloc_ptr.h"

namespace corvane {

void report_finished_span(const ExitUserArea& area, SpanRequest& request, const char* document,
                          std::size_t document_length, const FinishedSpanTexts& texts) {
  request.tags = document;
  request.tagsLength = document_length;
  const AgentResult result = mq_i_alloc_span(area.agent, kTechnology, &request);
  MallocPtr<char> response(result.response);
  if (result.status != 0) {
    mq_i_log(area.agent, AGENT_LOG_ERROR, texts.failure);
  } else if (area.logLevel == 0) {
    mq_i_logf(area.agent, AGENT_LOG_DEBUG, "%s%s", texts.document_label, document);
    mq_i_logf(area.agent, AGENT_LOG_DEBUG, "%s[%d] %s%s", texts.answer_label, result.status,
              response ? response.get() : "(null)", texts.answer_end);
  }
}

}  // namespace corvane
