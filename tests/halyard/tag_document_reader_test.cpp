// The exporter's tag document reader: what it reads, what it refuses, and
// that both agree with an independent JSON reader on every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/tag_attributes.h"
#include "encoding/tag_document_reader.h"
#include "reference_tag_reader.h"
#include "sample_tag_documents.h"

namespace {

using testsupport::read_with_exporter;
using testsupport::read_with_reference;
using testsupport::TagReading;

std::string nested(int levels) {
  std::string document;
  for (int i = 0; i < levels; ++i) document += "{\"k\":";
  document += "\"v\"";
  for (int i = 0; i < levels; ++i) document += "}";
  return document;
}

struct ReaderCase {
  const char* what;
  std::string document;
  bool readable;
};

std::vector<ReaderCase> reader_cases() {
  using namespace std::string_literals;
  const std::string long_text(100, 'x');
  return {
      {"the exit's put, native format", bench::kNativePut, true},
      {"the exit's get, messaging format", bench::kMessagingGet, true},
      {"empty object", "{}", true},
      {"nested objects", R"({"a":{"b":"x","c":{"d":"y"},"e":{}},"f":"z"})", true},
      {"blanks everywhere", " \t\n{ \"a\" : \"b\" ,\r\n \"c\":\"d\" }\r\n", true},
      {"empty key and value", R"({"":""})", true},
      {"escapes", R"({"k\"ey":"a\\b\/c\b\f\n\r\t"})", true},
      {"unicode escapes", R"({"u":"\u00e9\u20AC\ud83d\ude00\u0041"})", true},
      {"an escaped zero", R"({"z":"a\u0000b"})", true},
      {"UTF-8 as it stands", "{\"caf\xc3\xa9\":\"\xe2\x82\xac x \xf0\x9f\x98\x80 \xed\x9f\xbf\"}",
       true},
      {"strings over many blocks",
       "{\"" + long_text + "\":\"" + long_text + "\\n" + long_text + "\"}", true},
      {"a string ending at the text's end", "{\"a\":\"" + std::string(31, 'y') + "\"}", true},
      {"integers", R"({"a":0,"b":-0,"c":12,"d":-9223372036854775808,"e":9223372036854775807})",
       true},
      {"beyond int64",
       R"({"a":9223372036854775808,"b":18446744073709551615,"c":-9223372036854775809})", true},
      {"beyond uint64", R"({"a":18446744073709551616})", true},
      {"doubles", R"({"a":1.5,"b":-2e3,"c":1E+2,"d":0.000001,"e":1e-2})", true},
      {"too small for a double", R"({"a":1e-400,"b":-0.0000e-330,"c":0.001e-322,"d":123e-500})",
       true},
      {"too large for a double", R"({"a":1e999})", false},
      {"too large for a double, negative", R"({"a":-0.1e310})", false},
      {"literals", R"({"t":true,"f":false,"n":null})", true},
      {"duplicate keys", R"({"a":"1","a":"2"})", true},
      {"16 levels", nested(16), true},
      {"17 levels", nested(17), false},
      {"nothing", "", false},
      {"only blanks", "  ", false},
      {"an array", "[]", false},
      {"a string", R"("x")", false},
      {"null", "null", false},
      {"an array value", R"({"a":[1]})", false},
      {"text after the object", R"({"a":"b"} x)", false},
      {"a second object", R"({"a":"b"}{})", false},
      {"a zero byte after the object", "{\"a\":\"b\"}\0"s, false},
      {"a zero byte in a key", "{\"a\0\":\"b\"}"s, false},
      {"a brace too many", R"({"a":"b"}})", false},
      {"a trailing comma", R"({"a":"b",})", false},
      {"no colon", R"({"a" "b"})", false},
      {"a bare key", R"({a:"b"})", false},
      {"unterminated string", R"({"a":"b)", false},
      {"unterminated object", R"({"a":"b")", false},
      {"a control character", "{\"a\":\"\x01\"}", false},
      {"a tab in a string", "{\"a\":\"\t\"}", false},
      {"a byte that is not UTF-8", "{\"a\":\"\xff\"}", false},
      {"a truncated sequence", "{\"a\":\"\xc3\"}", false},
      {"an overlong sequence", "{\"a\":\"\xc0\xaf\"}", false},
      {"a surrogate as UTF-8", "{\"a\":\"\xed\xa0\x80\"}", false},
      {"UTF-8 ending the text", "{\"a\":\"\xe2\x82", false},
      {"a lone high surrogate", R"({"a":"\ud800"})", false},
      {"a lone low surrogate", R"({"a":"\udc00"})", false},
      {"a high surrogate and a letter", R"({"a":"\ud800\u0041"})", false},
      {"an unknown escape", R"({"a":"\x"})", false},
      {"a short unicode escape", R"({"a":"\u12G4"})", false},
      {"an escape at the end", "{\"a\":\"\\", false},
      {"a leading zero", R"({"a":01})", false},
      {"a lone minus", R"({"a":-})", false},
      {"a point without digits", R"({"a":1.})", false},
      {"a point first", R"({"a":.5})", false},
      {"an exponent without digits", R"({"a":1e})", false},
      {"a plus sign", R"({"a":+1})", false},
      {"a short true", R"({"a":tru})", false},
      {"a short null", R"({"a":nul})", false},
      {"a capital literal", R"({"a":True})", false},
  };
}

TEST(TagDocumentReader, AgreesWithAnIndependentReader) {
  halyard::TagDocumentReader reader;  // one reader for every case, as the exporter uses it
  for (const ReaderCase& c : reader_cases()) {
    SCOPED_TRACE(c.what);
    const TagReading ours = read_with_exporter(reader, c.document);
    const TagReading reference = read_with_reference(c.document);
    EXPECT_EQ(ours.readable, c.readable);
    EXPECT_EQ(reference.readable, c.readable);
    EXPECT_EQ(ours.attributes, reference.attributes);
  }
}

TEST(TagDocumentReader, ReadsKeysValuesAndTheirTypes) {
  halyard::TagDocumentReader reader;
  const TagReading reading = read_with_exporter(
      reader,
      R"({"ibm-mq":{"queue":"Q1","x":{"y":-7}},"n":9223372036854775808,"d":2.5,"t":true,"z":null,"e":"a\"\u00e9"})");
  ASSERT_TRUE(reading.readable);
  const std::vector<std::string> expected = {
      "ibm-mq.queue=s:Q1", "ibm-mq.x.y=i:-7", "n=s:9223372036854775808",
      "d=d:2.5",           "t=b:1",           "e=s:a\"\xc3\xa9"};
  EXPECT_EQ(reading.attributes, expected);
}

TEST(TagDocumentReader, AttributesAreSafeOnlyWhenNothingWasEscaped) {
  halyard::TagDocumentReader reader;
  std::vector<halyard::AttributeView> views;
  ASSERT_TRUE(read_with_exporter(reader, R"({"a":"b","c":"d"})", &views).readable);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_TRUE(views[0].safe && views[1].safe);
  // An escape anywhere makes every attribute of the document unsafe, those
  // read before it too: the encoders then check and escape each text.
  ASSERT_TRUE(read_with_exporter(reader, R"({"a":"b","c":"\n"})", &views).readable);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_FALSE(views[0].safe || views[1].safe);
}

// Variants of a document the reader has seen: the same skeleton with
// other values (read by the known shape), and changes a known shape must
// not take for its own (read in full). Every one reads as a fresh reader
// and an independent reader read it.
std::vector<std::pair<std::string, std::string>> variants_of(const std::string& document) {
  std::vector<std::pair<std::string, std::string>> variants;
  const auto value_at = document.find(":\"") + 2;  // the first value's text
  const auto value_end = document.find('"', value_at);
  auto with_value = [&](const std::string& value) {
    return document.substr(0, value_at) + value + document.substr(value_end);
  };
  variants.emplace_back("as it was", document);
  variants.emplace_back("another value of its length",
                        with_value(std::string(value_end - value_at, 'w')));
  variants.emplace_back("an empty value", with_value(""));
  variants.emplace_back("a longer value", with_value(std::string(70, 'v')));
  variants.emplace_back("an escape", with_value("a\\\"b"));
  variants.emplace_back("a unicode escape", with_value("\\u00e9"));
  variants.emplace_back("UTF-8", with_value("\xC3\xA9t\xC3\xA9"));
  variants.emplace_back("not UTF-8", with_value("\xC3("));
  variants.emplace_back("a control character", with_value("a\tb"));
  variants.emplace_back("a NUL", with_value(std::string("a\0b", 3)));
  variants.emplace_back("a member in a value", with_value("a\",\"k\":\"b"));
  variants.emplace_back("DEL", with_value("a\x7F"));
  variants.emplace_back("a number for the text",
                        document.substr(0, value_at - 1) + "42" + document.substr(value_end + 1));
  variants.emplace_back("null for the text",
                        document.substr(0, value_at - 1) + "null" + document.substr(value_end + 1));
  variants.emplace_back("another key", "{\"x" + document.substr(2));
  variants.emplace_back("a blank after", document + " ");
  variants.emplace_back("something after", document + "{}");
  variants.emplace_back("a member more", document.substr(0, document.size() - 1) + ",\"z\":\"1\"}");
  for (std::size_t cut : {1u, 10u, 40u, 200u}) {
    if (cut < document.size()) {
      variants.emplace_back("cut " + std::to_string(cut),
                            document.substr(0, document.size() - cut));
    }
  }
  return variants;
}

TEST(TagDocumentReader, AKnownShapeReadsAsAFullReadingDoes) {
  halyard::TagDocumentReader reader;  // learns the shapes, as the exporter's does
  const std::string documents[] = {bench::kNativePut, bench::kNativeGet, bench::kMessagingPut,
                                   bench::kMessagingGet,
                                   R"({"a":{"b":{"c":"1"},"d":"2"},"e":null,"f":"3"})"};
  for (int round = 0; round < 2; ++round) {  // the second with the shapes of the first
    for (const std::string& document : documents) {
      for (const auto& [what, variant] : variants_of(document)) {
        SCOPED_TRACE(what + " of " + document.substr(0, 40));
        std::vector<halyard::AttributeView> views, fresh_views;
        const TagReading ours = read_with_exporter(reader, variant, &views);
        halyard::TagDocumentReader fresh;
        EXPECT_EQ(ours, read_with_exporter(fresh, variant, &fresh_views));
        EXPECT_EQ(ours, read_with_reference(variant));
        ASSERT_EQ(views.size(), fresh_views.size());
        for (std::size_t i = 0; i < views.size(); ++i) {
          EXPECT_EQ(views[i].safe, fresh_views[i].safe) << i;
        }
        // Right after the document itself, other plain values: read by
        // its shape.
        if (what == "an empty value" || what == "a longer value" ||
            what == "another value of its length") {
          ASSERT_FALSE(views.empty());
          EXPECT_NE(views.front().known, nullptr);
        }
      }
    }
  }
}

TEST(TagDocumentReader, AReadDoesNotDependOnTheOneBefore) {
  // The reader's copy is reused: a long document, then a short one that
  // ends where the long one still had text.
  halyard::TagDocumentReader reader;
  ASSERT_TRUE(read_with_exporter(reader, bench::kMessagingPut).readable);
  EXPECT_FALSE(read_with_exporter(reader, R"({"messaging.system":"ibm)").readable);
  EXPECT_EQ(read_with_exporter(reader, R"({"a":"b"})").attributes,
            std::vector<std::string>{"a=s:b"});
}

}  // namespace
