#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "encoding/otlp_json.h"
#include "encoding/span_encoder.h"
#include "otlp_attributes.h"
#include "otlp_protobuf_json.h"
#include "sample_tag_documents.h"
#include "trace/ids.h"

namespace {

using nlohmann::json;

std::map<std::string, std::string> attributes(const json& list) {
  return testsupport::attribute_texts(list);
}

// Both OTLP encodings, read back into the OTLP/JSON shape: every test
// holds for both.
class OtlpEncoding : public testing::TestWithParam<halyard::Encoding> {
 protected:
  json encoded(const halyard::Resource& resource, const std::vector<halyard::SpanData>& spans,
               std::size_t* left_out = nullptr, const halyard::AttributeRules& rules = {}) const {
    const std::string body = halyard::encode_spans(GetParam(), resource, spans, left_out, rules);
    return GetParam() == halyard::Encoding::kOtlpJson ? json::parse(body)
                                                      : testsupport::otlp_protobuf_to_json(body);
  }
};

INSTANTIATE_TEST_SUITE_P(Both, OtlpEncoding,
                         testing::Values(halyard::Encoding::kOtlpProtobuf,
                                         halyard::Encoding::kOtlpJson),
                         [](const auto& p) {
                           return p.param == halyard::Encoding::kOtlpJson ? "Json" : "Protobuf";
                         });

halyard::SpanData put_span() {
  halyard::SpanData span;
  span.name = "PUT APP.Q";
  span.kind = 3;
  span.start_micros = 1765700000123456;
  span.end_micros = 1765700000223456;
  span.trace_id = "00f067aa0ba902b7";  // the exit's 16-character form
  span.parent_span_id = "0000000000000000";
  span.span_id = "b7ad6b7169203331";
  span.endpoint_id = "APP.Q-QM1-host";
  span.tags =
      R"({"ibm-mq":{"manager":"QM1@host","operation":"PUT","queue":"APP.Q","destination.kind":"queue","id":"APP.Q-QM1-host"},)"
      R"("sdk.custom.tags": {"message_bus_operation":"PUT","MQMDMsgId":"414D51","MQMDCorrelId":"000000",)"
      R"("rfh2":{"app":"x"}, "error":"IBM MQ call failed"}})";
  return span;
}

halyard::SpanData get_span() {
  halyard::SpanData span;
  span.name = "GET APP.Q";
  span.kind = 4;
  span.start_micros = 1765700000123456;
  span.end_micros = 1765700000323456;
  span.trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
  span.parent_span_id = "b7ad6b7169203331";
  span.tags =
      R"({"messaging.system":"ibmmq","messaging.operation.name":"GET","messaging.destination.name":"APP.Q",)"
      R"("messaging.ibmmq.mqmd.message_id":"414D51","messaging.ibmmq.mqmd.correlation_id":"0102"})";
  return span;
}

TEST_P(OtlpEncoding, EncodesResourceScopeAndSpans) {
  halyard::Resource resource;
  resource.attributes = {{"service.name", "payments"}, {"host.name", "mqhost"}};
  const json request = encoded(resource, {put_span(), get_span()});

  const json& resource_spans = request["resourceSpans"][0];
  EXPECT_EQ(
      attributes(resource_spans["resource"]["attributes"]),
      (std::map<std::string, std::string>{{"service.name", "payments"}, {"host.name", "mqhost"}}));
  const json& scope_spans = resource_spans["scopeSpans"][0];
  EXPECT_EQ(scope_spans["scope"]["name"], "halyard");
  // The semantic conventions the names follow, for resource and spans.
  EXPECT_EQ(resource_spans["schemaUrl"], "https://opentelemetry.io/schemas/1.39.0");
  EXPECT_EQ(scope_spans["schemaUrl"], "https://opentelemetry.io/schemas/1.39.0");
  const json& spans = scope_spans["spans"];
  ASSERT_EQ(spans.size(), 2u);

  const json& put = spans[0];
  EXPECT_EQ(put["traceId"], "000000000000000000f067aa0ba902b7");
  EXPECT_EQ(put["spanId"], "b7ad6b7169203331");
  EXPECT_FALSE(put.contains("parentSpanId"));  // all zeros: a root
  EXPECT_EQ(put["flags"], 0x101);              // sampled, and its parent known not remote
  EXPECT_EQ(put["kind"], 4);                   // PRODUCER
  EXPECT_EQ(put["startTimeUnixNano"], "1765700000123456000");
  EXPECT_EQ(put["endTimeUnixNano"], "1765700000223456000");
  EXPECT_EQ(put["status"]["code"], 2);
  EXPECT_EQ(put["status"]["message"], "IBM MQ call failed");
  const auto put_attributes = attributes(put["attributes"]);
  EXPECT_EQ(put_attributes.at("ibm-mq.manager"), "QM1@host");
  EXPECT_EQ(put_attributes.at("sdk.custom.tags.MQMDMsgId"), "414D51");
  EXPECT_EQ(put_attributes.at("sdk.custom.tags.rfh2.app"), "x");
  EXPECT_EQ(put_attributes.at("messaging.system"), "ibmmq");
  EXPECT_EQ(put_attributes.at("messaging.operation.type"), "send");
  EXPECT_EQ(put_attributes.at("messaging.operation.name"), "PUT");
  EXPECT_EQ(put_attributes.at("messaging.destination.name"), "APP.Q");
  EXPECT_EQ(put_attributes.at("messaging.message.id"), "414D51");
  EXPECT_EQ(put_attributes.count("messaging.message.conversation_id"), 0u);  // no CorrelId
  EXPECT_EQ(put_attributes.at("halyard.endpoint.id"), "APP.Q-QM1-host");

  const json& get = spans[1];
  EXPECT_EQ(get["kind"], 3);  // CLIENT: what MQGET received
  EXPECT_EQ(get["parentSpanId"], "b7ad6b7169203331");
  EXPECT_EQ(get["flags"], 0x301);  // its parent came in a message: remote
  EXPECT_TRUE(halyard::valid_span_id(get["spanId"].get<std::string>()));  // generated
  EXPECT_FALSE(get.contains("status"));
  const auto get_attributes = attributes(get["attributes"]);
  EXPECT_EQ(get_attributes.at("messaging.operation.type"), "receive");
  EXPECT_EQ(get_attributes.at("messaging.message.conversation_id"), "0102");
}

// Kinds, operation types and links as the messaging conventions have them;
// the attributes they add from the tags.
TEST_P(OtlpEncoding, TheSpanModelFollowsTheMessagingConventions) {
  halyard::SpanData callback = get_span();
  callback.tags = R"({"ibm-mq":{"manager":"QM1@mqhost","operation":"GET","delivery":"callback"},)"
                  R"("sdk.custom.tags":{"generalDataLength":"42","generalReasonCode":"0"}})";
  halyard::SpanData callback2 = get_span();
  callback2.tags = R"({"messaging.operation.type":"process","messaging.ibmmq.qmgr.host":"mqhost",)"
                   R"("messaging.ibmmq.buffer_data_length":"7"})";
  const struct {
    const char* what;
    halyard::SpanData span;
    halyard::ReceiveSpanKind setting;
    int kind;
    std::string type;
    bool linked;
  } cases[] = {
      {"put", put_span(), halyard::ReceiveSpanKind::kClient, 4, "send", false},
      {"MQGET", get_span(), halyard::ReceiveSpanKind::kClient, 3, "receive", true},
      {"MQGET, consumer setting", get_span(), halyard::ReceiveSpanKind::kConsumer, 5, "receive",
       true},
      {"callback, native tags", callback, halyard::ReceiveSpanKind::kClient, 5, "process", true},
      {"callback, messaging tags", callback2, halyard::ReceiveSpanKind::kClient, 5, "process",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json request = encoded({}, {c.span}, nullptr, {c.setting, false, {}});
    const json& span = request["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
    EXPECT_EQ(span["kind"], c.kind);
    EXPECT_EQ(attributes(span["attributes"]).at("messaging.operation.type"), c.type);
    if (c.linked) {
      ASSERT_EQ(span["links"].size(), 1u);
      EXPECT_EQ(span["links"][0]["traceId"], span["traceId"]);
      EXPECT_EQ(span["links"][0]["spanId"], span["parentSpanId"]);
      EXPECT_EQ(span["links"][0]["flags"], 0x301);  // sampled, known remote
    } else {
      EXPECT_FALSE(span.contains("links"));
    }
  }
  // The queue manager's host, the body size (an integer), the error's type.
  const auto native = testsupport::attribute_values(
      encoded({}, {callback})["resourceSpans"][0]["scopeSpans"][0]["spans"][0]["attributes"]);
  EXPECT_EQ(native.at("server.address"), json({{"stringValue", "mqhost"}}));
  EXPECT_EQ(native.at("messaging.message.body.size"), json({{"intValue", "42"}}));
  EXPECT_EQ(native.count("error.type"), 0u);
  const auto messaging = testsupport::attribute_values(
      encoded({}, {callback2})["resourceSpans"][0]["scopeSpans"][0]["spans"][0]["attributes"]);
  EXPECT_EQ(messaging.at("server.address"), json({{"stringValue", "mqhost"}}));
  EXPECT_EQ(messaging.at("messaging.message.body.size"), json({{"intValue", "7"}}));

  halyard::SpanData failed = put_span();
  const struct {
    std::string error_and_reason;
    std::string type;
  } errors[] = {
      {R"("error":"IBM MQ call failed with compcode '2' ('MQCC_FAILED') reason '2085' )"
       R"(('MQRC_UNKNOWN_OBJECT_NAME').")",
       "MQRC_UNKNOWN_OBJECT_NAME"},
      {R"("generalReasonCode":"12345","error":"IBM MQ call failed with compcode '2' )"
       R"(('MQCC_FAILED') reason '12345' ('').")",
       "12345"},
      {R"("error":"IBM MQ call failed")", "_OTHER"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.type);
    failed.tags = R"({"sdk.custom.tags":{)" + e.error_and_reason + "}}";
    const json span = encoded({}, {failed})["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
    EXPECT_EQ(attributes(span["attributes"]).at("error.type"), e.type);
  }
}

// An encoder that has met a document's shape before writes its spans by
// the shape's keys; every byte must be what an encoder meeting the
// document for the first time writes. Values of every kind the shortcuts
// tell apart: short and long texts, small, large and negative numbers,
// texts that need escaping, peer.service (renamed), an error.
TEST_P(OtlpEncoding, AnEncoderThatKnowsAShapeWritesWhatAFreshOneWrites) {
  const std::vector<std::string> values = {
      "",    "APP.Q", std::string(130, 'q'),  "0",      "127",
      "128", "-1",    "99999999999999999999", "a\\\"b", "\xC3\xA9"};
  const halyard::Resource resource{{{"service.name", "orders"}}};
  const auto warm = halyard::make_encoder(GetParam());
  std::string body;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& value : values) {
      std::vector<halyard::SpanData> spans = {put_span(), get_span()};
      spans[1].span_id = "00f067aa0ba902b7";  // none would be made anew each time
      spans[0].tags = R"({"ibm-mq":{"manager":"QM1@host","operation":"PUT","queue":")" + value +
                      R"("},"sdk.custom.tags": {"generalBufferLength":")" + value +
                      R"(","MQMDPriority":")" + value + R"(","error":"failed ')" + value +
                      R"('"}})";
      spans[1].tags = R"({"messaging.system":"ibmmq","messaging.destination.name":")" + value +
                      R"(","peer.service":")" + value + R"(","messaging.ibmmq.reason_code":")" +
                      value + R"(","messaging.ibmmq.buffer_length":")" + value + R"("})";
      for (const halyard::SpanData& span : spans) {
        SCOPED_TRACE(span.tags);
        const halyard::SpanData* one[] = {&span};
        EXPECT_EQ(std::string(warm->encode(resource, one, body)),
                  halyard::encode_spans(GetParam(), resource, {span}));
      }
    }
  }
}

// A get span whose put started, by the sending host's clock, 60 s after
// the get ended starts at its end and says the skew; the spans around it,
// of the same shape, are written as a fresh encoder writes them.
TEST_P(OtlpEncoding, AGetSpanThatWouldEndBeforeItStartsStartsAtItsEndAndSaysTheSkew) {
  const halyard::Resource resource{{{"service.name", "orders"}}};
  const auto warm = halyard::make_encoder(GetParam());
  std::string body;
  halyard::SpanData plain = get_span();
  plain.span_id = "00f067aa0ba902b7";  // none would be made anew each time
  halyard::SpanData skewed = plain;
  skewed.start_micros = skewed.end_micros + 60000000;
  for (const halyard::SpanData& span : {plain, skewed, plain, skewed, skewed}) {
    const halyard::SpanData* one[] = {&span};
    const std::string written(warm->encode(resource, one, body));
    EXPECT_EQ(written, halyard::encode_spans(GetParam(), resource, {span}));
    const json decoded = GetParam() == halyard::Encoding::kOtlpJson
                             ? json::parse(written)
                             : testsupport::otlp_protobuf_to_json(written);
    const json& exported = decoded["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
    const auto listed = attributes(exported["attributes"]);
    if (span.start_micros > span.end_micros) {
      EXPECT_EQ(exported["startTimeUnixNano"], exported["endTimeUnixNano"]);
      ASSERT_TRUE(listed.count("halyard.clock_skew"));
      EXPECT_DOUBLE_EQ(std::stod(listed.at("halyard.clock_skew")), 60.0);
    } else {
      EXPECT_NE(exported["startTimeUnixNano"], exported["endTimeUnixNano"]);
      EXPECT_FALSE(listed.count("halyard.clock_skew"));
    }
  }
}

// Where each string value of a document of the exit's stands (none of the
// sample documents escapes anything).
std::vector<std::pair<std::size_t, std::size_t>> value_places(const std::string& document) {
  std::vector<std::pair<std::size_t, std::size_t>> places;
  for (std::size_t at = document.find("\":\""); at != std::string::npos;
       at = document.find("\":\"", at + 1)) {
    const std::size_t start = at + 3;
    places.emplace_back(start, document.find('"', start));
  }
  return places;
}

// An encoder writes a document of a shape it knows by copying what it wrote
// for the tags whose values are the same as in the shape's document
// before: each of the exit's documents with one value changed at a time
// (to text of the same length or another, to what says nothing, to a
// number or not, to what must be escaped), among documents of its other
// shapes, and the document again, against a fresh encoder. What is
// derived from the tags is written the same way, and checked with them.
TEST_P(OtlpEncoding, ADocumentLikeTheOneBeforeWritesWhatAFreshEncoderWrites) {
  const std::string documents[] = {bench::kNativePut, bench::kNativeGet, bench::kMessagingPut,
                                   bench::kMessagingGet};
  const std::vector<std::string> values = {"",   " ", "QM2@other-host",     "0",      "12345",
                                           "-7", "x", std::string(48, '0'), "a\\\"b", "\xC3\xA9"};
  const halyard::Resource resource{{{"service.name", "orders"}}};
  // One encoder whose rules change: what it keeps of a shape was made
  // under the rules before.
  const auto warm = halyard::make_encoder(GetParam());
  std::string body;
  for (const bool as_written : {false, true, false}) {
    halyard::AttributeRules rules;
    rules.as_written = as_written;
    warm->set_rules(rules);
    for (std::size_t d = 0; d < 4; ++d) {
      const std::string& document = documents[d];
      for (const auto& [start, end] : value_places(document)) {
        for (const std::string& value : values) {
          std::string changed = document;
          changed.replace(start, end - start, value);
          // Same length, other text: the copy's bytes patched in place.
          std::string same_length = document;
          for (std::size_t i = start; i < end; ++i)
            same_length[i] = same_length[i] == '9' ? '1' : '9';
          // Then another value changed as well: the tags copied include
          // the one changed before.
          const auto places = value_places(changed);
          const auto [other_start, other_end] = places[start == places[0].first ? 1 : 0];
          std::string and_another = changed;
          for (std::size_t i = other_start; i < other_end; ++i) and_another[i] = '7';
          const std::string* sequence[] = {
              &changed, &documents[(d + 1) % 4], &document, &same_length, &changed, &and_another,
              &document};
          // What is derived reads the endpoint id as well: the same one,
          // another, and the first again.
          const char* endpoints[] = {"", "", "", "", "OTHER.Q-QM1-host", "OTHER.Q-QM1-host", ""};
          for (std::size_t k = 0; k < std::size(sequence); ++k) {
            const std::string* tags = sequence[k];
            halyard::SpanData span = d % 2 == 0 ? put_span() : get_span();
            span.span_id = "00f067aa0ba902b7";  // none made anew
            span.tags = *tags;
            if (*endpoints[k] != '\0') span.endpoint_id = endpoints[k];
            SCOPED_TRACE(testing::Message() << "as written " << as_written << ", " << *tags);
            const halyard::SpanData* one[] = {&span};
            ASSERT_EQ(std::string(warm->encode(resource, one, body)),
                      halyard::encode_spans(GetParam(), resource, {span}, nullptr, rules));
          }
        }
      }
    }
  }
}

// A data length that turns into a number of the same length (and back)
// changes only its bytes, and with them whether the body's size is
// derived from it.
TEST_P(OtlpEncoding, ADataLengthThatBecomesANumberGivesTheBodySizeAgain) {
  const halyard::Resource resource{{{"service.name", "orders"}}};
  const auto warm = halyard::make_encoder(GetParam());
  std::string body;
  const std::string key = R"("messaging.ibmmq.buffer_data_length":")";
  for (const char* length : {"20", "xy", "21", "yx", "22"}) {
    halyard::SpanData span = get_span();
    span.span_id = "00f067aa0ba902b7";
    span.tags = bench::kMessagingGet;
    const std::size_t at = span.tags.find(key) + key.size();
    span.tags.replace(at, 2, length);
    SCOPED_TRACE(length);
    const halyard::SpanData* one[] = {&span};
    ASSERT_EQ(std::string(warm->encode(resource, one, body)),
              halyard::encode_spans(GetParam(), resource, {span}, nullptr, {}));
  }
}

TEST_P(OtlpEncoding, SpansWithoutAValidTraceIdAreLeftOut) {
  halyard::SpanData bad = put_span();
  bad.trace_id = "not-an-id";
  std::size_t left_out = 0;
  const json request = encoded({}, {bad, get_span()}, &left_out);
  EXPECT_EQ(left_out, 1u);
  EXPECT_EQ(request["resourceSpans"][0]["scopeSpans"][0]["spans"].size(), 1u);
}

TEST_P(OtlpEncoding, NumbersByNatureKeepTheirType) {
  halyard::SpanData span = get_span();
  span.tags = R"({"messaging.ibmmq.reason_code":"2033","messaging.ibmmq.mqmd.priority":"-1",)"
              R"("messaging.ibmmq.mqmd.expiry":"9x","messaging.ibmmq.mqmd.put_date":"20261214",)"
              R"("messaging.ibmmq.completion_code":"","ratio":0.25,"count":7,"flag":true,)"
              R"("messaging.ibmmq.mqmd.feedback":"-","messaging.ibmmq.mqmd.encoding":"+5",)"
              R"("messaging.ibmmq.buffer_length":"9223372036854775807",)"
              R"("messaging.ibmmq.mqmd.offset":"-9223372036854775808",)"
              R"("messaging.ibmmq.mqmd.ccsid":"99999999999999999999",)"
              R"("messaging.ibmmq.mqmd.flags":"000000000000000042",)"
              R"("huge":18446744073709551615})";
  halyard::Resource resource;
  resource.attributes = {{"process.pid", "4242", 4242}, {"service.name", "x"}};
  const json request = encoded(resource, {span});
  const auto values = testsupport::attribute_values(
      request["resourceSpans"][0]["scopeSpans"][0]["spans"][0]["attributes"]);
  EXPECT_EQ(values.at("messaging.ibmmq.reason_code"), json({{"intValue", "2033"}}));
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.priority"), json({{"intValue", "-1"}}));
  // Not a whole number, or not a number by nature: the text stays.
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.expiry"), json({{"stringValue", "9x"}}));
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.put_date"), json({{"stringValue", "20261214"}}));
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.feedback"), json({{"stringValue", "-"}}));
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.encoding"), json({{"stringValue", "+5"}}));
  // The whole range of a 64-bit number, and beyond it the text.
  EXPECT_EQ(values.at("messaging.ibmmq.buffer_length"),
            json({{"intValue", "9223372036854775807"}}));
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.offset"), json({{"intValue", "-9223372036854775808"}}));
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.ccsid"),
            json({{"stringValue", "99999999999999999999"}}));
  EXPECT_EQ(values.at("messaging.ibmmq.mqmd.flags"), json({{"intValue", "42"}}));
  EXPECT_EQ(values.count("messaging.ibmmq.completion_code"), 0u);  // empty: says nothing
  // JSON's own types.
  EXPECT_EQ(values.at("ratio"), json({{"doubleValue", 0.25}}));
  EXPECT_EQ(values.at("count"), json({{"intValue", "7"}}));
  EXPECT_EQ(values.at("flag"), json({{"boolValue", true}}));
  EXPECT_EQ(values.at("huge"), json({{"stringValue", "18446744073709551615"}}));
  const auto resource_values =
      testsupport::attribute_values(request["resourceSpans"][0]["resource"]["attributes"]);
  EXPECT_EQ(resource_values.at("process.pid"), json({{"intValue", "4242"}}));
  EXPECT_EQ(resource_values.at("service.name"), json({{"stringValue", "x"}}));
}

TEST_P(OtlpEncoding, TagsThatSayNothingAreLeftOutAndRenamedOnesRenamedUnlessAsWritten) {
  halyard::SpanData span = get_span();
  span.tags =
      R"({"messaging.ibmmq.mqmd.reply_to_queue":"","messaging.ibmmq.exit.channel_name":"   ",)"
      R"("messaging.ibmmq.mqmd.correlation_id":"000000000000000000000000000000000000000000000000",)"
      R"("messaging.ibmmq.mqmd.group_id":"000000000000000000000000000000000000000000000000",)"
      R"("messaging.ibmmq.exit.security_id":")" +
      std::string(80, '0') +
      R"(",)"
      R"("messaging.ibmmq.mqmd.message_id":"414d5120514d31202020202020202020a1b2c3d400000001",)"
      R"("messaging.ibmmq.mqmd.put_appl_name":"orders",)"
      R"("messaging.ibmmq.mqmd.sequence_number":"0","peer.service":"QM1"})";
  const std::vector<std::string> says_nothing = {
      "messaging.ibmmq.mqmd.reply_to_queue", "messaging.ibmmq.exit.channel_name",
      "messaging.ibmmq.mqmd.correlation_id", "messaging.ibmmq.mqmd.group_id",
      "messaging.ibmmq.exit.security_id"};
  for (const bool as_written : {false, true}) {
    SCOPED_TRACE(as_written ? "as written" : "tidy");
    const json request =
        encoded({}, {span}, nullptr, {halyard::ReceiveSpanKind::kClient, as_written, {}});
    const auto values = testsupport::attribute_values(
        request["resourceSpans"][0]["scopeSpans"][0]["spans"][0]["attributes"]);
    for (const auto& key : says_nothing) EXPECT_EQ(values.count(key), as_written ? 1u : 0u) << key;
    // What says something stays, a zero among it.
    EXPECT_EQ(values.count("messaging.ibmmq.mqmd.message_id"), 1u);
    EXPECT_EQ(values.count("messaging.ibmmq.mqmd.put_appl_name"), 1u);
    EXPECT_EQ(values.count("messaging.ibmmq.mqmd.sequence_number"), 1u);
    EXPECT_EQ(values.count("service.peer.name"), as_written ? 0u : 1u);
    EXPECT_EQ(values.count("peer.service"), as_written ? 1u : 0u);
  }
}

// A reply queue made from a model queue has a name of its own per
// requester: the span is named by the template the name was made from, and
// says its destination is temporary and anonymous; the name stays.
TEST_P(OtlpEncoding, SpansOnDynamicQueuesAreNamedByTheirTemplate) {
  const struct {
    const char* queue;
    std::vector<std::string> templates;
    const char* name;                // the span's name
    const char* template_attribute;  // null: none
  } cases[] = {
      {"AMQ.5E8B4C4F20010B04", {"AMQ.*"}, "GET AMQ.*", "AMQ.*"},
      {"APP.REPLY.0000000000000001", {"AMQ.*", "APP.REPLY.*"}, "GET APP.REPLY.*", "APP.REPLY.*"},
      {"AMQ.5E8B4C4F20010B04", {}, "GET AMQ.5E8B4C4F20010B04", nullptr},
      {"AMQX.ORDERS", {"AMQ.*"}, "GET AMQX.ORDERS", nullptr},
      {"AMQ.", {"AMQ.*"}, "GET AMQ.", nullptr},  // nothing generated after the prefix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    halyard::SpanData span = get_span();
    span.name = std::string("GET ") + c.queue;
    span.tags = std::string(R"({"messaging.operation.name":"GET","messaging.destination.name":")") +
                c.queue + R"("})";
    halyard::AttributeRules rules;
    rules.dynamic_queues = c.templates;
    const json request = encoded({}, {span}, nullptr, rules);
    const json& encoded_span = request["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
    EXPECT_EQ(encoded_span["name"], c.name);
    const auto values = testsupport::attribute_texts(encoded_span["attributes"]);
    EXPECT_EQ(values.at("messaging.destination.name"), c.queue);
    if (c.template_attribute == nullptr) {
      EXPECT_EQ(values.count("messaging.destination.template"), 0u);
      EXPECT_EQ(values.count("messaging.destination.temporary"), 0u);
      continue;
    }
    EXPECT_EQ(values.at("messaging.destination.template"), c.template_attribute);
    EXPECT_EQ(values.at("messaging.destination.temporary"), "true");
    EXPECT_EQ(values.at("messaging.destination.anonymous"), "true");
  }
}

// A managed subscription's queue: anonymous, temporary when non-durable,
// and named by the topic where the exit knew it, else by the template MQ
// makes such queues from; in either tag format, with the subscription's
// name. A warm encoder writes each as a fresh one does.
TEST_P(OtlpEncoding, AManagedSubscriptionsQueueIsNamedByItsTopicOrItsTemplate) {
  const std::string queue = "SYSTEM.MANAGED.NDURABLE.5E8B4C4F20010B04";
  const struct {
    const char* what;
    std::string name, tags;
    const char* destination;
    const char* template_attribute;  // null: none
    bool temporary;
    const char* subscription;  // null: none
  } cases[] = {
      {"its topic known, messaging tags", "GET sports/scores",
       R"({"messaging.operation.name":"GET","messaging.destination.name":"sports/scores",)"
       R"("messaging.destination.subscription.name":"WATCHER",)"
       R"("messaging.ibmmq.gmo.resolved_q_name":")" +
           queue + R"("})",
       "sports/scores", nullptr, true, "WATCHER"},
      {"its topic known, native tags", "GET sports/scores",
       R"({"ibm-mq":{"operation":"GET","queue":")" + queue +
           R"(","topic":"sports/scores","subscription":"WATCHER"}})",
       "sports/scores", nullptr, true, "WATCHER"},
      {"its topic unknown", "GET " + queue,
       R"({"messaging.operation.name":"GET","messaging.destination.name":")" + queue + R"("})",
       queue.c_str(), "SYSTEM.MANAGED.NDURABLE.*", true, nullptr},
      {"a durable one", "GET SYSTEM.MANAGED.DURABLE.5E8B4C4F20010B04",
       R"({"ibm-mq":{"operation":"GET","queue":"SYSTEM.MANAGED.DURABLE.5E8B4C4F20010B04"}})",
       "SYSTEM.MANAGED.DURABLE.5E8B4C4F20010B04", "SYSTEM.MANAGED.DURABLE.*", false, nullptr},
  };
  const auto warm = halyard::make_encoder(GetParam());
  std::string body;
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      halyard::SpanData span = get_span();
      span.span_id = "00f067aa0ba902b7";
      span.name = c.name;
      span.tags = c.tags;
      const halyard::SpanData* one[] = {&span};
      EXPECT_EQ(std::string(warm->encode({}, one, body)),
                halyard::encode_spans(GetParam(), {}, {span}));
      const json request = encoded({}, {span});
      const json& encoded_span = request["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
      const auto values = testsupport::attribute_texts(encoded_span["attributes"]);
      EXPECT_EQ(values.at("messaging.destination.name"), c.destination);
      EXPECT_EQ(values.at("messaging.destination.anonymous"), "true");
      EXPECT_EQ(values.count("messaging.destination.temporary"), c.temporary ? 1u : 0u);
      if (c.template_attribute != nullptr) {
        EXPECT_EQ(values.at("messaging.destination.template"), c.template_attribute);
        EXPECT_EQ(encoded_span["name"], std::string("GET ") + c.template_attribute);
      } else {
        EXPECT_EQ(values.count("messaging.destination.template"), 0u);
        EXPECT_EQ(encoded_span["name"], c.name);
      }
      if (c.subscription != nullptr) {
        EXPECT_EQ(values.at("messaging.destination.subscription.name"), c.subscription);
      }
    }
  }
}

// What integrators look for: a put's body size, the client, an MQPUT1
// told from an MQPUT, a failure in the status and error.type only; the
// same whether the encoder meets the document's shape first or again.
TEST_P(OtlpEncoding, APutSaysItsBodySizeItsClientAndItsFailureOnlyWhereReadersLook) {
  const std::string error =
      "IBM MQ call failed with compcode '2' ('MQCC_FAILED') reason '2085' "
      "('MQRC_UNKNOWN_OBJECT_NAME').";
  const struct {
    const char* connection_name;
    const char* address;  // null: none
    const char* port;     // null: none
    const char* client_id;
  } cases[] = {
      {"10.1.2.3(51234)", "10.1.2.3", "51234", "payments@10.1.2.3(51234)"},
      {"mqclient.example.com", "mqclient.example.com", nullptr, "payments@mqclient.example.com"},
      {"fe80::1(1414)", "fe80::1", "1414", "payments@fe80::1(1414)"},
      {"host(99999)", "host", nullptr, "payments@host(99999)"},
      {"", nullptr, nullptr, "payments@4242"},  // a local connection: its process
  };
  const auto warm = halyard::make_encoder(GetParam());
  std::string body;
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.connection_name);
      halyard::SpanData span = put_span();
      span.name = "PUT APP.Q";
      span.tags = std::string(R"({"messaging.system":"ibmmq","messaging.operation.name":"PUT",)") +
                  R"("messaging.ibmmq.call":"MQPUT1","messaging.destination.name":"APP.Q",)"
                  R"("messaging.ibmmq.buffer_length":"42",)"
                  R"("messaging.ibmmq.exit.connection_name":")" +
                  c.connection_name +
                  R"(","messaging.ibmmq.exit.appl_name":"payments",)"
                  R"("messaging.ibmmq.exit.process_id":"4242","error":")" +
                  error + R"("})";
      const halyard::SpanData* one[] = {&span};
      EXPECT_EQ(std::string(warm->encode({}, one, body)),
                halyard::encode_spans(GetParam(), {}, {span}));
      const json encoded_span =
          encoded({}, {span})["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
      const auto values = testsupport::attribute_values(encoded_span["attributes"]);
      EXPECT_EQ(values.at("messaging.message.body.size"), json({{"intValue", "42"}}));
      EXPECT_EQ(values.at("messaging.ibmmq.call"), json({{"stringValue", "MQPUT1"}}));
      EXPECT_EQ(values.at("messaging.client.id"), json({{"stringValue", c.client_id}}));
      EXPECT_EQ(values.count("client.address"), c.address != nullptr ? 1u : 0u);
      if (c.address != nullptr) {
        EXPECT_EQ(values.at("client.address"), json({{"stringValue", c.address}}));
      }
      EXPECT_EQ(values.count("client.port"), c.port != nullptr ? 1u : 0u);
      if (c.port != nullptr) {
        EXPECT_EQ(values.at("client.port"), json({{"intValue", c.port}}));
      }
      // The queue manager's port is not in what the exit sees.
      EXPECT_EQ(values.count("server.port"), 0u);
      EXPECT_EQ(values.count("error"), 0u);
      EXPECT_EQ(values.at("error.type"), json({{"stringValue", "MQRC_UNKNOWN_OBJECT_NAME"}}));
      EXPECT_EQ(encoded_span["status"]["message"], error);
    }
  }
  // As written, the error tag stays an attribute.
  halyard::AttributeRules as_written;
  as_written.as_written = true;
  halyard::SpanData span = put_span();
  span.tags = R"({"messaging.operation.name":"PUT","error":"IBM MQ call failed"})";
  const json kept = encoded({}, {span}, nullptr, as_written);
  EXPECT_EQ(
      attributes(kept["resourceSpans"][0]["scopeSpans"][0]["spans"][0]["attributes"]).at("error"),
      "IBM MQ call failed");
}

// A client's id is made of two tags, not copied from one: a shape met
// again, whose derivation is taken from the last of its shape, gives its
// own id, whatever another shape made of its tags in between.
TEST(SpanDetailsOfKnownShapes, EachShapeKeepsTheClientIdItsTagsMake) {
  auto span_of = [](const std::string& appl, bool with_host) {
    halyard::SpanData span = put_span();
    span.tags = R"({"messaging.operation.name":"PUT","messaging.destination.name":"APP.Q",)" +
                std::string(with_host ? R"("messaging.ibmmq.qmgr.host":"mqhost",)" : "") +
                R"("messaging.ibmmq.exit.appl_name":")" + appl +
                R"(","messaging.ibmmq.exit.process_id":"4242"})";
    return span;
  };
  const halyard::SpanData spans[] = {span_of("payments", false), span_of("orders", true)};
  const char* const ids[] = {"payments@4242", "orders@4242"};
  halyard::SpanDetails details;
  details.take_known_tags(true);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    details.read(spans[round % 2]);
    std::string id = "-";
    for (const auto& attribute : details.attributes()) {
      if (attribute.key_is("messaging.client.id")) id = std::string(attribute.value);
    }
    EXPECT_EQ(id, ids[round % 2]);
  }
}

// Under a low count limit the attributes every reader knows are kept, and
// MQ's own are the ones dropped.
TEST_P(OtlpEncoding, UnderACountLimitMqsOwnAttributesAreDroppedFirst) {
  halyard::SpanData span = get_span();
  span.tags = R"({"messaging.ibmmq.mqmd.format":"MQSTR","messaging.ibmmq.mqmd.priority":"4",)"
              R"("messaging.ibmmq.mqmd.persistence":"1","messaging.ibmmq.qmgr.host":"mqhost",)"
              R"("messaging.operation.name":"GET","messaging.destination.name":"APP.Q",)"
              R"("messaging.ibmmq.mqmd.message_id":"414D51"})";
  halyard::AttributeRules rules;
  rules.count_limit = 6;
  const json request = encoded({}, {span}, nullptr, rules);
  const json& encoded_span = request["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
  const auto values = attributes(encoded_span["attributes"]);
  EXPECT_EQ(values.size(), 6u);
  for (const char* key :
       {"messaging.system", "messaging.operation.type", "messaging.operation.name",
        "messaging.destination.name", "messaging.message.id", "server.address"}) {
    EXPECT_EQ(values.count(key), 1u) << key;
  }
  EXPECT_GT(encoded_span["droppedAttributesCount"], 0);
}

TEST_P(OtlpEncoding, UnreadableTagsAreKeptAsOneAttribute) {
  halyard::SpanData span = get_span();
  span.tags = "{\"broken\":";
  const json request = encoded({}, {span});
  const auto a = attributes(request["resourceSpans"][0]["scopeSpans"][0]["spans"][0]["attributes"]);
  EXPECT_EQ(a.at("halyard.tags"), "{\"broken\":");
  EXPECT_EQ(a.at("messaging.system"), "ibmmq");
}

TEST_P(OtlpEncoding, TextThatIsNotUtf8IsMendedEverywhere) {
  // Strings must be valid UTF-8 in both encodings: a byte that is not
  // becomes U+FFFD, wherever it comes from.
  halyard::SpanData span = get_span();
  span.name =
      "GET Q\xff"
      "1";
  span.endpoint_id = "Q\xc3-QM1";
  span.tags = "{\"a\":\"caf\xe9\"";  // unreadable, kept whole
  halyard::Resource resource;
  resource.attributes = {{"service.name", "svc\x80"}};
  const json request = encoded(resource, {span});
  const json& s = request["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
  EXPECT_EQ(s["name"], "GET Q\uFFFD1");
  const auto a = attributes(s["attributes"]);
  EXPECT_EQ(a.at("halyard.endpoint.id"), "Q\uFFFD-QM1");
  EXPECT_EQ(a.at("halyard.tags"), "{\"a\":\"caf\uFFFD\"");
  EXPECT_EQ(attributes(request["resourceSpans"][0]["resource"]["attributes"]).at("service.name"),
            "svc\uFFFD");
}

TEST_P(OtlpEncoding, SpansOfEverySizeReadBackWhole) {
  // Lengths of one, two and three bytes in front of a span.
  halyard::SpanData tiny = get_span();
  tiny.name.clear();
  tiny.tags.clear();
  halyard::SpanData large = get_span();
  large.tags = R"({"big":")" + std::string(40000, 'x') + R"("})";
  const json request = encoded({}, {tiny, large, get_span(), tiny});
  const json& spans = request["resourceSpans"][0]["scopeSpans"][0]["spans"];
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(attributes(spans[1]["attributes"]).at("big").size(), 40000u);
  EXPECT_EQ(spans[2]["name"], "GET APP.Q");
  EXPECT_EQ(spans[3]["traceId"], "4bf92f3577b34da6a3ce929d0e0e4736");
}

}  // namespace
