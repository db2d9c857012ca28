#include "export/tag_attributes.h"

#include <simdjson.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

namespace halyard {


bool AttributeView::key_is(std::string_view key) const {
  if (key.size() != key_size()) return false;
  if (prefix.empty()) return key == name;
  return key.compare(0, prefix.size(), prefix) == 0 && key[prefix.size()] == '.' &&
         key.compare(prefix.size() + 1, std::string_view::npos, name) == 0;
}

struct SpanDetails::Parser {
  simdjson::dom::parser parser;
};

SpanDetails::SpanDetails() : parser_(std::make_unique<Parser>()) {
  // Room for the largest documents the exit writes, made before the first
  // span: a burst at start must not wait for the parser to grow.
  constexpr std::size_t kUsualLargest = 64 * 1024;
  if (parser_->parser.allocate(kUsualLargest)) {
    // Not enough memory now: the parser grows when it needs to.
  }
  text_.reserve(kUsualLargest + simdjson::SIMDJSON_PADDING);
}
SpanDetails::~SpanDetails() = default;

namespace {

// Walks one object: nested objects become prefixes, scalars attributes.
// Arrays are not part of a tag document.
bool walk(simdjson::dom::object object, std::string_view prefix, bool safe,
          std::deque<std::string>& texts, std::vector<AttributeView>& out, int depth) {
  constexpr int kMaxDepth = 16;
  if (depth > kMaxDepth) return false;
  for (const auto [key, value] : object) {
    switch (value.type()) {
      case simdjson::dom::element_type::OBJECT: {
        texts.push_back(prefix.empty() ? std::string(key)
                                       : std::string(prefix) + "." + std::string(key));
        const std::string_view path = texts.back();
        if (!walk(value.get_object().value_unsafe(), path, safe, texts, out, depth + 1)) {
          return false;
        }
        break;
      }
      case simdjson::dom::element_type::STRING:
        out.push_back({prefix, key, value.get_string().value_unsafe(), safe});
        break;
      case simdjson::dom::element_type::INT64:
        texts.push_back(std::to_string(value.get_int64().value_unsafe()));
        out.push_back({prefix, key, texts.back(), safe});
        break;
      case simdjson::dom::element_type::UINT64:
        texts.push_back(std::to_string(value.get_uint64().value_unsafe()));
        out.push_back({prefix, key, texts.back(), safe});
        break;
      case simdjson::dom::element_type::DOUBLE: {
        char digits[32];
        const auto end =
            std::to_chars(digits, digits + sizeof digits, value.get_double().value_unsafe()).ptr;
        texts.emplace_back(digits, end);
        out.push_back({prefix, key, texts.back(), safe});
        break;
      }
      case simdjson::dom::element_type::BOOL:
        out.push_back({prefix, key, value.get_bool().value_unsafe() ? "true" : "false", safe});
        break;
      case simdjson::dom::element_type::NULL_VALUE: break;  // nothing to report
      default: return false;
    }
  }
  return true;
}

bool all_zero_hex(std::string_view hex) {
  return hex.find_first_not_of('0') == std::string_view::npos;
}

// The keys the derivation looks for, and what it finds for each.
enum Wanted {
  kError, kNativeError, kOperationName, kNativeOperation, kDestinationName, kNativeQueue,
  kMessageId, kNativeMessageId, kCorrelationId, kNativeCorrelId, kSystem, kOperationType,
  kMessageIdAttribute, kConversationId, kEndpointId, kTags, kWantedCount
};
constexpr std::array<std::string_view, kWantedCount> kWantedKeys = {
    "error", "sdk.custom.tags.error", "messaging.operation.name", "ibm-mq.operation",
    "messaging.destination.name", "ibm-mq.queue", "messaging.ibmmq.mqmd.message_id",
    "sdk.custom.tags.MQMDMsgId", "messaging.ibmmq.mqmd.correlation_id",
    "sdk.custom.tags.MQMDCorrelId", "messaging.system", "messaging.operation.type",
    "messaging.message.id", "messaging.message.conversation_id", "halyard.endpoint.id",
    "halyard.tags"};

// For each key length, the wanted keys of that length (a bit each).
constexpr std::array<std::uint32_t, 40> make_wanted_by_size() {
  std::array<std::uint32_t, 40> by_size{};
  for (std::size_t k = 0; k < kWantedCount; ++k) by_size[kWantedKeys[k].size()] |= 1U << k;
  return by_size;
}
constexpr std::array<std::uint32_t, 40> kWantedBySize = make_wanted_by_size();

}  // namespace

bool SpanDetails::parse(const std::string& tags) {
  // simdjson reads up to SIMDJSON_PADDING bytes past the text.
  text_.reserve(tags.size() + simdjson::SIMDJSON_PADDING);
  text_.assign(tags);
  simdjson::dom::element document;
  if (parser_->parser.parse(text_.data(), text_.size(), false).get(document)) return false;
  simdjson::dom::object object;
  if (document.get_object().get(object)) return false;
  // The parser has checked the document: valid UTF-8, no control character
  // in a string. Without a backslash nothing was escaped in it either, so
  // every key and value can be written as it stands.
  const bool safe = tags.find('\\') == std::string::npos;
  return walk(object, {}, safe, texts_, attributes_, 1);
}

void SpanDetails::read(const SpanData& span) {
  attributes_.clear();
  texts_.clear();
  error_ = nullptr;
  tags_readable_ = true;
  if (!span.tags.empty() && !parse(span.tags)) {
    attributes_.clear();
    tags_readable_ = false;
  }
  derive(span);
}

void SpanDetails::derive(const SpanData& span) {
  // Room for what is added, so that pointers into the list stay valid.
  attributes_.reserve(attributes_.size() + 8);
  // One pass finds every key the derivation needs (the first of each),
  // looking only at the wanted keys of the attribute's key length.
  std::array<const AttributeView*, kWantedCount> found{};
  for (const AttributeView& attribute : attributes_) {
    const std::size_t size = attribute.key_size();
    if (size >= kWantedBySize.size()) continue;
    for (std::uint32_t candidates = kWantedBySize[size]; candidates != 0;
         candidates &= candidates - 1) {
      const int k = std::countr_zero(candidates);
      if (found[static_cast<std::size_t>(k)] == nullptr &&
          attribute.key_is(kWantedKeys[static_cast<std::size_t>(k)])) {
        found[static_cast<std::size_t>(k)] = &attribute;
      }
    }
  }
  auto first_of = [&](Wanted a, Wanted b) { return found[a] != nullptr ? found[a] : found[b]; };
  const AttributeView* error = first_of(kError, kNativeError);

  // Derived attributes never replace what the exit said.
  const auto add = [&](Wanted key, std::string_view value, bool safe) {
    if (found[key] == nullptr) attributes_.push_back({{}, kWantedKeys[key], value, safe});
  };
  std::array<std::string_view, 5> values{};
  std::size_t v = 0;
  const AttributeView* operation = first_of(kOperationName, kNativeOperation);
  const AttributeView* destination = first_of(kDestinationName, kNativeQueue);
  const AttributeView* message_id = first_of(kMessageId, kNativeMessageId);
  const AttributeView* correl_id = first_of(kCorrelationId, kNativeCorrelId);
  const bool tags_safe = !attributes_.empty() && attributes_.front().safe;
  if (operation != nullptr) values[v++] = operation->value;
  if (destination != nullptr) values[v++] = destination->value;
  if (message_id != nullptr) values[v++] = message_id->value;
  if (correl_id != nullptr) values[v++] = correl_id->value;
  if (error != nullptr) values[v++] = error->value;
  v = 0;
  add(kSystem, "ibmmq", true);
  add(kOperationType, span.kind == 3 ? "send" : "receive", true);
  if (operation != nullptr) add(kOperationName, values[v++], tags_safe);
  if (destination != nullptr) add(kDestinationName, values[v++], tags_safe);
  if (message_id != nullptr) add(kMessageIdAttribute, values[v++], tags_safe);
  if (correl_id != nullptr) {
    const std::string_view value = values[v++];
    if (!all_zero_hex(value)) add(kConversationId, value, tags_safe);
  }
  if (!span.endpoint_id.empty()) add(kEndpointId, span.endpoint_id, false);
  if (!tags_readable_) add(kTags, span.tags, false);
  if (error != nullptr) {
    // Kept apart from the list, which may still have grown.
    error_storage_ = {{}, "error", values[v++], tags_safe};
    error_ = &error_storage_;
  }
}

}  // namespace halyard
