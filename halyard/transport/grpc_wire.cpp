#include "transport/grpc_wire.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/percent_text.h"

namespace halyard {

std::string grpc_frame(std::string_view message, bool compressed) {
  const auto length = static_cast<std::uint32_t>(message.size());
  std::string frame;
  frame.reserve(5 + message.size());
  frame.push_back(compressed ? '\1' : '\0');
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  frame.append(message);
  return frame;
}

std::optional<std::string_view> grpc_unframe(std::string_view body) {
  if (body.size() < 5 || body[0] != '\0') return std::nullopt;
  std::uint32_t length = 0;
  for (std::size_t i = 1; i < 5; ++i) length = (length << 8) | static_cast<unsigned char>(body[i]);
  if (length > body.size() - 5) return std::nullopt;
  return body.substr(5, length);
}

std::string grpc_timeout(std::chrono::milliseconds timeout) {
  constexpr long long kMostDigits = 99999999;
  const long long millis = std::max<long long>(timeout.count(), 1);
  if (millis <= kMostDigits) return std::to_string(millis) + "m";
  return std::to_string(std::min(kMostDigits, (millis + 999) / 1000)) + "S";
}

const char* grpc_status_name(int code) {
  static constexpr std::array<const char*, 17> kNames = {"OK",
                                                         "CANCELLED",
                                                         "UNKNOWN",
                                                         "INVALID_ARGUMENT",
                                                         "DEADLINE_EXCEEDED",
                                                         "NOT_FOUND",
                                                         "ALREADY_EXISTS",
                                                         "PERMISSION_DENIED",
                                                         "RESOURCE_EXHAUSTED",
                                                         "FAILED_PRECONDITION",
                                                         "ABORTED",
                                                         "OUT_OF_RANGE",
                                                         "UNIMPLEMENTED",
                                                         "INTERNAL",
                                                         "UNAVAILABLE",
                                                         "DATA_LOSS",
                                                         "UNAUTHENTICATED"};
  return code >= 0 && code < static_cast<int>(kNames.size())
             ? kNames[static_cast<std::size_t>(code)]
             : "UNKNOWN";
}

bool retryable_grpc_status(int code, bool with_retry_info) {
  switch (code) {
    case 1:   // CANCELLED
    case 4:   // DEADLINE_EXCEEDED
    case 10:  // ABORTED
    case 11:  // OUT_OF_RANGE
    case 14:  // UNAVAILABLE
    case 15:  // DATA_LOSS
      return true;
    case 8: return with_retry_info;  // RESOURCE_EXHAUSTED
    default: return false;
  }
}

std::string grpc_message_text(std::string_view header) {
  return *percent_decode(header, /*keep_stray=*/true);
}

std::optional<std::string> grpc_binary_header(std::string_view header) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : header) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+' || c == '-') value = 62;
    if (c == '/' || c == '_') value = 63;
    if (c == '=') break;
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace halyard
