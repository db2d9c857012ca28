#include "transport/otlp_response.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <optional>

#include "text/utf8_text.h"

namespace halyard {

namespace {

// Just enough protobuf reading for the two answers: fields of a message,
// each a number or a length-delimited part; false when it is malformed.
class FieldReader {
 public:
  explicit FieldReader(std::string_view data) : data_(data) {}

  bool next(std::uint32_t& number, std::uint64_t& value, std::string_view& bytes) {
    if (at_ >= data_.size()) return false;
    std::uint64_t key = 0;
    if (!varint(key)) return false;
    number = static_cast<std::uint32_t>(key >> 3);
    switch (key & 7) {
      case 0: return varint(value);
      case 1: return skip(8);
      case 5: return skip(4);
      case 2: {
        std::uint64_t length = 0;
        if (!varint(length) || length > data_.size() - at_) return false;
        bytes = data_.substr(at_, length);
        at_ += length;
        return true;
      }
      default: return false;
    }
  }

 private:
  bool varint(std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at_ < data_.size(); shift += 7) {
      const auto byte = static_cast<unsigned char>(data_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool skip(std::size_t n) {
    if (n > data_.size() - at_) return false;
    at_ += n;
    return true;
  }

  std::string_view data_;
  std::size_t at_ = 0;
};

bool is_json(std::string_view content_type) {
  return content_type.find("json") != std::string_view::npos;
}

bool is_text(std::string_view content_type) { return content_type.rfind("text/", 0) == 0; }

// An answer is small and comes once a request: read without exceptions
// into a tree. Null when it is not JSON.
nlohmann::json parse_json(std::string_view body) {
  nlohmann::json root = nlohmann::json::parse(body, nullptr, false);
  return root.is_discarded() ? nlohmann::json() : root;
}

// The text at key of an object, if it is one.
std::optional<std::string_view> json_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto at = object.find(key);
  if (at == object.end() || !at->is_string()) return std::nullopt;
  return std::string_view(at->get_ref<const std::string&>());
}

// A JSON int64 is a number or, as the protobuf mapping writes it, a string.
std::int64_t json_integer(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc() && end == text.data() + text.size()) return parsed;
  }
  return 0;
}

}  // namespace

std::string loggable_text(std::string_view text, std::size_t max) {
  std::string mended;
  append_mended_utf8(mended, text.substr(0, max));
  // A cut through a character leaves a replacement character at the end:
  // harmless in a log.
  for (char& c : mended) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  const auto end = mended.find_last_not_of(' ');
  mended.erase(end == std::string::npos ? 0 : end + 1);
  if (text.size() > max) mended += "...";
  return mended;
}

std::string loggable_answer(std::string_view text, const SentValues& sent, std::size_t max) {
  return loggable_text(sent.removed_from(text), max);
}

PartialSuccess read_partial_success(std::string_view body, std::string_view content_type,
                                    const SentValues& sent) {
  PartialSuccess result;
  if (body.empty()) return result;
  if (is_json(content_type)) {
    const nlohmann::json root = parse_json(body);
    if (!root.is_object()) return result;
    const auto partial = root.find("partialSuccess");
    if (partial == root.end() || !partial->is_object()) return result;
    if (const auto rejected = partial->find("rejectedSpans"); rejected != partial->end()) {
      result.rejected_spans = json_integer(*rejected);
    }
    if (const auto message = json_text(*partial, "errorMessage")) {
      result.error_message = loggable_answer(*message, sent);
    }
    return result;
  }
  FieldReader response(body);
  std::uint32_t number = 0;
  std::uint64_t value = 0;
  std::string_view bytes;
  while (response.next(number, value, bytes)) {
    if (number != 1) continue;  // partial_success
    FieldReader partial(bytes);
    while (partial.next(number, value, bytes)) {
      if (number == 1) result.rejected_spans = static_cast<std::int64_t>(value);
      if (number == 2) result.error_message = loggable_answer(bytes, sent);
    }
  }
  return result;
}

std::string read_failure_message(std::string_view body, std::string_view content_type,
                                 const SentValues& sent) {
  if (body.empty()) return {};
  if (is_json(content_type)) {
    const nlohmann::json root = parse_json(body);
    if (const auto message = json_text(root, "message")) return loggable_answer(*message, sent);
    return {};
  }
  if (content_type.find("protobuf") != std::string_view::npos) {
    FieldReader status(body);
    std::uint32_t number = 0;
    std::uint64_t value = 0;
    std::string_view bytes;
    while (status.next(number, value, bytes)) {
      if (number == 2) return loggable_answer(bytes, sent);  // message
    }
    return {};
  }
  // A proxy's or a load balancer's page: its start says enough.
  if (is_text(content_type) || content_type.empty()) return loggable_answer(body, sent, 200);
  return {};
}

std::optional<std::chrono::milliseconds> read_retry_info(std::string_view status) {
  constexpr std::string_view kRetryInfo = "type.googleapis.com/google.rpc.RetryInfo";
  FieldReader fields(status);
  std::uint32_t number = 0;
  std::uint64_t value = 0;
  std::string_view bytes;
  while (fields.next(number, value, bytes)) {
    if (number != 3) continue;  // details: google.protobuf.Any
    std::string_view type;
    std::string_view info;
    FieldReader any(bytes);
    while (any.next(number, value, bytes)) {
      if (number == 1) type = bytes;
      if (number == 2) info = bytes;
    }
    if (type != kRetryInfo) continue;
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
    FieldReader retry(info);
    while (retry.next(number, value, bytes)) {
      if (number != 1) continue;  // retry_delay: google.protobuf.Duration
      FieldReader duration(bytes);
      while (duration.next(number, value, bytes)) {
        if (number == 1) seconds = static_cast<std::int64_t>(value);
        if (number == 2) nanos = static_cast<std::int64_t>(value);
      }
    }
    // Bounded so that the milliseconds cannot overflow; the wait granted
    // is bounded far shorter (SharedBackend::kLongestWait).
    const auto delay =
        std::chrono::milliseconds(std::clamp<std::int64_t>(seconds, 0, 86400) * 1000 +
                                  std::clamp<std::int64_t>(nanos, 0, 999999999) / 1000000);
    return delay;
  }
  return std::nullopt;
}

}  // namespace halyard
