// What an OTLP endpoint answers: a success may carry a partial success
// (spans it rejected, and why); a failure carries a status whose message
// says why. Both come in the request's encoding; a proxy in between may
// answer with anything, of which a little plain text is kept. Every text
// taken from an answer is cut short and has the values the request sent
// removed (transport/sent_values.h): a backend may echo its headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/sent_values.h"

namespace halyard {

struct PartialSuccess {
  std::int64_t rejected_spans = 0;
  std::string error_message;
};

// The partialSuccess of an ExportTraceServiceResponse; none when the body
// is empty or unreadable.
PartialSuccess read_partial_success(std::string_view body, std::string_view content_type,
                                    const SentValues& sent);

// The message of a failure's body (a google.rpc.Status, in protobuf or
// JSON), or the start of a text body; empty when there is nothing to say.
std::string read_failure_message(std::string_view body, std::string_view content_type,
                                 const SentValues& sent);

// The delay of the google.rpc.RetryInfo among a google.rpc.Status's
// details (protobuf), as a gRPC server sends it to say when to try again;
// none when the status carries no RetryInfo.
std::optional<std::chrono::milliseconds> read_retry_info(std::string_view status);

// A server's text as it may stand in one log line: control characters
// become blanks, invalid UTF-8 is mended, and it is cut at max bytes.
std::string loggable_text(std::string_view text, std::size_t max = 300);

// The same of a text from an answer to a request that sent sent: the
// values are removed first, so that a cut leaves no part of one.
std::string loggable_answer(std::string_view text, const SentValues& sent, std::size_t max = 300);

}  // namespace halyard
