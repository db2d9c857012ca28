// What halyard's encoders write, read by OpenTelemetry JavaScript's own
// generated OTLP codec: the wire format is proven by a decoder that is not
// ours. Each body must decode, re-encode to the very same bytes (protobuf),
// carry only fields the schema knows (JSON), and say what was sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/span_encoder.h"
#include "node_decoder.h"
#include "otlp_spans.h"
#include "trace/ids.h"

namespace {

using nlohmann::json;

std::vector<halyard::SpanData> awkward_spans() {
  std::vector<halyard::SpanData> spans;
  halyard::SpanData put;
  put.name = "PUT PAYMENTS.Q";
  put.kind = 3;
  put.start_micros = 1765700000123456;
  put.end_micros = 1765700000123999;
  put.trace_id = "00f067aa0ba902b7";  // the exit's short form
  put.span_id = "b7ad6b7169203331";
  put.endpoint_id = "PAYMENTS.Q-QM1-host";
  put.tags =
      R"({"ibm-mq":{"manager":"QM1@host","queue":"PAYMENTS.Q"},"sdk.custom.tags":{)"
      R"("generalReasonCode":"2035","MQMDPriority":"-1","MQMDPutApplName":"caf\u00e9 \"app\"",)"
      R"("MQMDMsgId":"414D5120514D31","rfh2":{"order":"\u65e5\u672c","empty":""},)"
      R"("error":"IBM MQ call failed with reason '2035'"}})";
  spans.push_back(put);

  halyard::SpanData get;
  get.name = "GET PAYMENTS.Q";
  get.kind = 4;
  get.start_micros = 1765700000123456;
  get.end_micros = 1765700000200000;
  get.trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
  get.parent_span_id = "b7ad6b7169203331";
  get.span_id = "not a span id";  // replaced by a new one
  get.tags =
      R"({"messaging.ibmmq.buffer_length":"0","ratio":0.5,"flag":false,"n":-9007199254740993})";
  spans.push_back(get);

  halyard::SpanData odd;
  odd.name = "PUT \xff\xfe";  // not UTF-8
  odd.kind = 3;
  odd.start_micros = -1;  // a clock set before 1970
  odd.trace_id = halyard::new_trace_id();
  odd.span_id = halyard::new_span_id();
  odd.tags = "{\"broken\":";
  odd.endpoint_id = std::string(300, 'e');
  spans.push_back(odd);

  halyard::SpanData large = spans[1];
  large.tags = R"({"big":")" + std::string(70000, 'x') + R"("})";
  spans.push_back(large);
  return spans;
}

halyard::Resource resource() {
  halyard::Resource r;
  r.attributes = {{"service.name", "payments"},
                  {"service.instance.id", "0d4f8a3e-6b1c-4f2a-9d3e-5a6b7c8d9e0f"},
                  {"process.pid", "4242", 4242}};
  return r;
}

TEST(IndependentDecoder, ReadsTheAttributeLimitsAsOpenTelemetryDefinesThem) {
  halyard::SpanData span = awkward_spans()[0];
  span.tags = R"({"a":"\u65e5\u672c\u8a9e\u30c6\u30ad","b":"abcdef","c":"x","d":"y"})";
  halyard::AttributeRules rules{halyard::ReceiveSpanKind::kClient, true, {}};
  std::vector<testsupport::OtlpBody> bodies;
  bodies.push_back(
      {halyard::encode_spans(halyard::Encoding::kOtlpProtobuf, resource(), {span}, nullptr, rules),
       false});
  rules.count_limit = 2;
  rules.value_length_limit = 3;
  for (const auto encoding : {halyard::Encoding::kOtlpProtobuf, halyard::Encoding::kOtlpJson}) {
    bodies.push_back({halyard::encode_spans(encoding, resource(), {span}, nullptr, rules),
                      encoding == halyard::Encoding::kOtlpJson});
  }
  auto decoded = testsupport::decode_with_node(bodies);
  ASSERT_EQ(decoded.failure, "");
  ASSERT_EQ(decoded.requests.size(), 3u);
  const auto spans_of = [&](std::size_t i) -> json& {
    return decoded.requests[i]["resourceSpans"][0]["scopeSpans"][0]["spans"][0];
  };
  const std::size_t all = spans_of(0)["attributes"].size();
  ASSERT_GT(all, 2u);
  EXPECT_FALSE(spans_of(0).contains("droppedAttributesCount"));
  for (const std::size_t i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoded.requests[i], testsupport::as_sent(bodies[i]));
    // The first two kept, their texts cut to three characters (not bytes).
    EXPECT_EQ(spans_of(i)["attributes"],
              json::parse(R"([{"key":"a","value":{"stringValue":"\u65e5\u672c\u8a9e"}},)"
                          R"({"key":"b","value":{"stringValue":"abc"}}])"));
    EXPECT_EQ(spans_of(i)["droppedAttributesCount"], all - 2);
  }
}

TEST(IndependentDecoder, ReadsBothEncodingsAsSent) {
  const auto input = awkward_spans();
  std::vector<testsupport::OtlpBody> bodies;
  for (const auto encoding : {halyard::Encoding::kOtlpProtobuf, halyard::Encoding::kOtlpJson}) {
    // As the exit wrote them: empty values are among the awkward ones.
    bodies.push_back({halyard::encode_spans(encoding, resource(), input, nullptr,
                                            {halyard::ReceiveSpanKind::kClient, true, {}}),
                      encoding == halyard::Encoding::kOtlpJson});
  }
  // An empty batch is a valid request too.
  bodies.push_back(
      {halyard::encode_spans(halyard::Encoding::kOtlpProtobuf, resource(), {}), false});

  auto decoded = testsupport::decode_with_node(bodies);
  ASSERT_EQ(decoded.failure, "");
  ASSERT_EQ(decoded.requests.size(), bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoded.requests[i], testsupport::as_sent(bodies[i]));
  }
  // And what was sent is what the spans held, in both encodings alike.
  json& spans = decoded.requests[0]["resourceSpans"][0]["scopeSpans"][0]["spans"];
  json& json_spans = decoded.requests[1]["resourceSpans"][0]["scopeSpans"][0]["spans"];
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_NE(spans[1]["spanId"], json_spans[1]["spanId"])
      << "each encoding drew its own new span id";
  for (const std::size_t redrawn : {1, 3}) {
    spans[redrawn].erase("spanId");
    json_spans[redrawn].erase("spanId");
  }
  EXPECT_EQ(json::diff(decoded.requests[0], decoded.requests[1]), json::array());
  EXPECT_EQ(spans[0]["traceId"], "000000000000000000f067aa0ba902b7");
  EXPECT_EQ(spans[0]["kind"], 4);
  EXPECT_EQ(spans[0]["startTimeUnixNano"], "1765700000123456000");
  EXPECT_EQ(spans[0]["status"],
            json({{"code", 2}, {"message", "IBM MQ call failed with reason '2035'"}}));
  const auto put = testsupport::attribute_values(spans[0]["attributes"]);
  EXPECT_EQ(put.at("sdk.custom.tags.generalReasonCode"), json({{"intValue", "2035"}}));
  EXPECT_EQ(put.at("sdk.custom.tags.MQMDPriority"), json({{"intValue", "-1"}}));
  EXPECT_EQ(put.at("sdk.custom.tags.MQMDPutApplName"),
            json({{"stringValue", "caf\u00e9 \"app\""}}));
  EXPECT_EQ(put.at("sdk.custom.tags.rfh2.order"), json({{"stringValue", "\u65e5\u672c"}}));
  EXPECT_EQ(put.at("sdk.custom.tags.rfh2.empty"), json({{"stringValue", ""}}));
  const auto get = testsupport::attribute_values(spans[1]["attributes"]);
  EXPECT_EQ(spans[1]["parentSpanId"], "b7ad6b7169203331");
  EXPECT_EQ(get.at("messaging.ibmmq.buffer_length"), json({{"intValue", "0"}}));
  EXPECT_EQ(get.at("ratio"), json({{"doubleValue", 0.5}}));
  EXPECT_EQ(get.at("flag"), json({{"boolValue", false}}));
  EXPECT_EQ(get.at("n"), json({{"intValue", "-9007199254740993"}}));
  EXPECT_EQ(spans[2]["name"], "PUT \uFFFD\uFFFD");
  EXPECT_EQ(spans[2]["startTimeUnixNano"], "0");
  EXPECT_EQ(testsupport::attribute_values(spans[3]["attributes"])
                .at("big")["stringValue"]
                .get<std::string>()
                .size(),
            70000u);
  // OpenTelemetry's own codec reads the schema URLs and the flags.
  EXPECT_EQ(decoded.requests[0]["resourceSpans"][0]["schemaUrl"],
            "https://opentelemetry.io/schemas/1.39.0");
  EXPECT_EQ(decoded.requests[0]["resourceSpans"][0]["scopeSpans"][0]["schemaUrl"],
            "https://opentelemetry.io/schemas/1.39.0");
  EXPECT_EQ(spans[0]["flags"], 0x101);
  EXPECT_EQ(spans[1]["flags"], 0x301);
  const auto r = testsupport::attribute_values(
      decoded.requests[0]["resourceSpans"][0]["resource"]["attributes"]);
  EXPECT_EQ(r.at("process.pid"), json({{"intValue", "4242"}}));
}

}  // namespace
