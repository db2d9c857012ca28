// What a tag document holds, read a second way: by nlohmann's event reader,
// which checks JSON's grammar, UTF-8 and escapes on its own. The exporter's
// reader (encoding/tag_document_reader.h) is compared with it, case by case
// in the tests and on any input under the fuzzer.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "encoding/tag_attributes.h"
#include "encoding/tag_document_reader.h"

namespace testsupport {

// A reading: readable or not, and each attribute as "key=type:value"
// (s a text, i an integer, d a double, b a truth).
struct TagReading {
  bool readable = false;
  std::vector<std::string> attributes;
  bool operator==(const TagReading&) const = default;
};

inline std::string double_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

inline TagReading read_with_reference(std::string_view document) {
  // Nested objects become prefixes, scalars attributes, arrays and more
  // than 16 levels of objects make the document unreadable.
  class Events : public nlohmann::json_sax<nlohmann::json> {
   public:
    std::vector<std::string> attributes;

    bool null() override { return inside(); }
    bool boolean(bool value) override { return add(value ? "b:1" : "b:0"); }
    bool number_integer(number_integer_t value) override {
      return add("i:" + std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
      if (value <= static_cast<number_unsigned_t>(INT64_MAX)) {
        return add("i:" + std::to_string(value));
      }
      return add("s:" + std::to_string(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
      return add("d:" + double_text(value));
    }
    bool string(string_t& value) override { return add("s:" + value); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
      if (prefixes_.size() >= 16) return false;
      if (prefixes_.empty()) {
        if (started_) return false;
        started_ = true;
        prefixes_.push_back("");
      } else {
        prefixes_.push_back(full_key());
      }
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
    bool inside() const { return !prefixes_.empty(); }
    std::string full_key() const {
      return prefixes_.back().empty() ? key_ : prefixes_.back() + "." + key_;
    }
    bool add(const std::string& value) {
      if (!inside()) return false;  // a document that is no object
      attributes.push_back(full_key() + "=" + value);
      return true;
    }
    std::vector<std::string> prefixes_;
    std::string key_;
    bool started_ = false;
  };
  // nlohmann's reader stops at a zero byte as at the end of the text; JSON
  // allows none unescaped, anywhere.
  if (document.find('\0') != std::string_view::npos) return {};
  Events events;
  const bool readable = nlohmann::json::sax_parse(
      document, &events, nlohmann::json::input_format_t::json, true, false);
  return {readable, readable ? events.attributes : std::vector<std::string>{}};
}

inline std::string describe(const halyard::AttributeView& attribute) {
  std::string text = attribute.prefix.empty()
                         ? std::string(attribute.name)
                         : std::string(attribute.prefix) + "." + std::string(attribute.name);
  switch (attribute.type) {
    case halyard::ValueType::kString: return text + "=s:" + std::string(attribute.value);
    case halyard::ValueType::kInt: return text + "=i:" + std::to_string(attribute.integer);
    case halyard::ValueType::kDouble: return text + "=d:" + double_text(attribute.real);
    case halyard::ValueType::kBool: return text + (attribute.integer ? "=b:1" : "=b:0");
  }
  return text;
}

inline TagReading read_with_exporter(halyard::TagDocumentReader& reader, std::string_view document,
                                     std::vector<halyard::AttributeView>* views = nullptr) {
  std::vector<halyard::AttributeView> out;
  std::deque<std::string> texts;
  TagReading reading;
  reading.readable = reader.read(document, out, texts);
  if (reading.readable) {
    for (const auto& attribute : out) reading.attributes.push_back(describe(attribute));
  }
  if (views != nullptr) *views = out;
  return reading;
}

}  // namespace testsupport
