// Reading a tag document with simdjson, which picks the fastest code for
// the processor it runs on.
#include "export/tag_attributes.h"

#include <simdjson.h>

namespace halyard {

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
        out.push_back({prefix, key, {}, safe, ValueType::kInt, value.get_int64().value_unsafe()});
        break;
      case simdjson::dom::element_type::UINT64:
        // Beyond OTLP's integers: kept exactly, as text.
        texts.push_back(std::to_string(value.get_uint64().value_unsafe()));
        out.push_back({prefix, key, texts.back(), safe});
        break;
      case simdjson::dom::element_type::DOUBLE:
        out.push_back(
            {prefix, key, {}, safe, ValueType::kDouble, 0, value.get_double().value_unsafe()});
        break;
      case simdjson::dom::element_type::BOOL:
        out.push_back({prefix, key, {}, safe, ValueType::kBool,
                       value.get_bool().value_unsafe() ? 1 : 0});
        break;
      case simdjson::dom::element_type::NULL_VALUE: break;  // nothing to report
      default: return false;
    }
  }
  return true;
}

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

}  // namespace halyard
