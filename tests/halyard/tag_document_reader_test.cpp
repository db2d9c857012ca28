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
