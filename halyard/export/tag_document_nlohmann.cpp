// Reading a tag document with nlohmann's event reader, where simdjson has
// no build (Windows). The reader checks what simdjson checks: valid UTF-8,
// no unescaped control character, one object and nothing after it.
#include "export/tag_attributes.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace halyard {

struct SpanDetails::Parser {};

SpanDetails::SpanDetails() : parser_(std::make_unique<Parser>()) {}
SpanDetails::~SpanDetails() = default;

namespace {

// Nested objects become prefixes, scalars attributes; texts are kept in
// texts (a deque: views into it survive its growth). Arrays are not part
// of a tag document.
class TagEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  TagEvents(bool safe, std::deque<std::string>& texts, std::vector<AttributeView>& out)
      : safe_(safe), texts_(texts), out_(out) {}

  bool null() override { return true; }  // nothing to report
  bool boolean(bool value) override {
    return add({{}, {}, {}, safe_, ValueType::kBool, value ? 1 : 0});
  }
  bool number_integer(number_integer_t value) override {
    return add({{}, {}, {}, safe_, ValueType::kInt, value});
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value <= static_cast<number_unsigned_t>(INT64_MAX)) {
      return add({{}, {}, {}, safe_, ValueType::kInt, static_cast<std::int64_t>(value)});
    }
    // Beyond OTLP's integers: kept exactly, as text.
    texts_.push_back(std::to_string(value));
    return add({{}, {}, texts_.back(), safe_});
  }
  bool number_float(number_float_t value, const string_t&) override {
    return add({{}, {}, {}, safe_, ValueType::kDouble, 0, value});
  }
  bool string(string_t& value) override {
    texts_.push_back(std::move(value));
    return add({{}, {}, texts_.back(), safe_});
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    constexpr std::size_t kMaxDepth = 16;
    if (prefixes_.size() >= kMaxDepth) return false;
    if (prefixes_.empty()) {
      prefixes_.push_back({});  // the document itself
      return true;
    }
    // A nested object: its key joins the prefix.
    const std::string_view outer = prefixes_.back();
    texts_.push_back(outer.empty() ? key_ : std::string(outer) + "." + key_);
    prefixes_.push_back(texts_.back());
    return true;
  }
  bool key(string_t& value) override {
    key_ = value;
    return true;
  }
  bool end_object() override {
    prefixes_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add(AttributeView attribute) {
    if (prefixes_.empty()) return false;  // a document that is no object
    texts_.push_back(key_);
    attribute.prefix = prefixes_.back();
    attribute.name = texts_.back();
    out_.push_back(attribute);
    return true;
  }

  bool safe_;
  std::deque<std::string>& texts_;
  std::vector<AttributeView>& out_;
  std::vector<std::string_view> prefixes_;
  std::string key_;
};

}  // namespace

bool SpanDetails::parse(const std::string& tags) {
  // Without a backslash nothing was escaped in the document, so every key
  // and value can be written as it stands.
  const bool safe = tags.find('\\') == std::string::npos;
  TagEvents events(safe, texts_, attributes_);
  // Strict: one value and nothing after it; anything but an object fails
  // in the events.
  return nlohmann::json::sax_parse(tags, &events, nlohmann::json::input_format_t::json, true,
                                   false);
}

}  // namespace halyard
