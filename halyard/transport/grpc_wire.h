// What OTLP/gRPC adds to the protobuf bodies OTLP/HTTP sends: gRPC's
// message framing and headers, and the status a gRPC server answers with
// (in the trailers, or in the headers of an answer without a body).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace halyard {

// The methods every OTLP/gRPC trace and metrics export calls.
inline constexpr std::string_view kGrpcTraceExportPath =
    "/opentelemetry.proto.collector.trace.v1.TraceService/Export";
inline constexpr std::string_view kGrpcMetricsExportPath =
    "/opentelemetry.proto.collector.metrics.v1.MetricsService/Export";

// One length-prefixed message: a flag saying whether the message is
// compressed (as grpc-encoding says), four bytes of length (big-endian),
// the message.
std::string grpc_frame(std::string_view message, bool compressed);

// The first message of an answer's body when it is whole and not
// compressed; none otherwise.
std::optional<std::string_view> grpc_unframe(std::string_view body);

// The grpc-timeout header's value for a timeout: at most eight digits, in
// milliseconds or, beyond, in seconds.
std::string grpc_timeout(std::chrono::milliseconds timeout);

// The name of a gRPC status code ("UNAVAILABLE"), or "UNKNOWN".
const char* grpc_status_name(int code);

// Whether a failed export with this status may be tried again, as
// OTLP lists them: RESOURCE_EXHAUSTED only when the server said
// when (RetryInfo).
bool retryable_grpc_status(int code, bool with_retry_info);

// A grpc-message header decoded (it is percent-encoded).
std::string grpc_message_text(std::string_view header);

// A "-bin" header's bytes (base64, padded or not); none when it is not
// base64.
std::optional<std::string> grpc_binary_header(std::string_view header);

}  // namespace halyard
