// Handing a finished span to the agent, and saying how it went.
#pragma once

#include <cstddef>

#include "agent/agent_interface.h"

struct ExitUserArea;

namespace corvane {

// The technology name the agent is told with every span request.
inline constexpr char kTechnology[] = "ibm-mq";

// The log texts of one kind of span.
struct FinishedSpanTexts {
  const char* failure;         // at level 3 when the agent refuses the span
  const char* document_label;  // debug: the label before the tag document
  const char* answer_label;    // debug: the label before "[status] response"
  const char* answer_end;      // debug: what ends the answer line
};

// Calls i_alloc_span with the request and its tag document (its length
// when known, else 0); logs a refusal, and at debug level the document and
// the agent's answer.
void report_finished_span(const ExitUserArea& area, SpanRequest& request, const char* document,
                          std::size_t document_length, const FinishedSpanTexts& texts);

}  // namespace corvane
