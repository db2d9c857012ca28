// Metrics requests as OpenTelemetry JavaScript's generated codec reads
// them, in both encodings: protobuf byte for byte as protobuf writes it,
// JSON with every field read as sent, histograms with their exemplars.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "metrics/otlp_metrics.h"
#include "node_decoder.h"
#include "otlp_attributes.h"

namespace {

using nlohmann::json;

constexpr std::array<double, 2> kBounds{0.1, 1};
const halyard::Instrument kInstruments[] = {
    {"test.sent", "messages sent", "{message}", halyard::InstrumentKind::kCounter, {}},
    {"test.wait", "time waited", "s", halyard::InstrumentKind::kHistogram, kBounds},
    {"test.queued", "queued now", "{message}", halyard::InstrumentKind::kUpDownCounter, {}},
};

TEST(OtlpMetrics, TheIndependentDecoderReadsBothEncodingsAlike) {
  halyard::MetricStore store(kInstruments, 1);
  const std::vector<halyard::AttributeRef> app_q{{"messaging.destination.name", "APP.Q"},
                                                 {"server.address", "caf\xc3\xa9"}};
  const std::vector<halyard::AttributeRef> other{{"messaging.destination.name", "OTHER"}};
  store.add(0, app_q, 3, 1765700000000000);
  store.add(0, other, 2, 1765700000000000);  // past the limit of one set
  // Exemplars from two spans, the trace ids' bytes at both ends.
  halyard::ExemplarSpan first, second;
  std::string_view("00f067aa0ba902b74bf92f3577b34da6").copy(first.trace_id.data(), 32);
  std::string_view("b7ad6b7169203331").copy(first.span_id.data(), 16);
  std::string_view("ffffffffffffffffa3ce929d0e0e4736").copy(second.trace_id.data(), 32);
  std::string_view("0000000000000001").copy(second.span_id.data(), 16);
  store.record(1, app_q, {0.05, 1765700000000000, &first});
  store.record(1, app_q, {4.5, 1765700000500000, &second});
  store.add(2, other, 7, 1765700000000000);
  halyard::Resource resource;
  resource.attributes = {{"service.name", "payments"}, {"process.pid", "", 4242}};
  const std::vector<halyard::ResourceMetrics> resources{
      {&resource, store.collect(halyard::Temporality::kCumulative, 1765700060000000)}};

  std::vector<testsupport::OtlpBody> bodies;
  for (const auto encoding : {halyard::Encoding::kOtlpProtobuf, halyard::Encoding::kOtlpJson}) {
    bodies.push_back({halyard::encode_metrics(encoding, resources,
                                              halyard::Temporality::kCumulative, 1765700060000000),
                      encoding == halyard::Encoding::kOtlpJson, true});
  }
  bodies.push_back({halyard::encode_metrics(halyard::Encoding::kOtlpProtobuf, resources,
                                            halyard::Temporality::kDelta, 1765700060000000),
                    false, true});
  const auto decoded = testsupport::decode_with_node(bodies);
  ASSERT_EQ(decoded.failure, "");
  ASSERT_EQ(decoded.requests.size(), 3u);
  EXPECT_EQ(decoded.requests[0], decoded.requests[1]);

  const json& resource_metrics = decoded.requests[0]["resourceMetrics"][0];
  EXPECT_EQ(resource_metrics["schemaUrl"], "https://opentelemetry.io/schemas/1.39.0");
  EXPECT_EQ(
      testsupport::attribute_values(resource_metrics["resource"]["attributes"]).at("process.pid"),
      json({{"intValue", "4242"}}));
  const json& scope = resource_metrics["scopeMetrics"][0];
  EXPECT_EQ(scope["scope"]["name"], "halyard");
  const json& metrics = scope["metrics"];
  ASSERT_EQ(metrics.size(), 3u);

  EXPECT_EQ(metrics[0]["name"], "test.sent");
  EXPECT_EQ(metrics[0]["unit"], "{message}");
  EXPECT_EQ(metrics[0]["sum"]["aggregationTemporality"], 2);  // cumulative
  EXPECT_EQ(metrics[0]["sum"]["isMonotonic"], true);
  const json& sent = metrics[0]["sum"]["dataPoints"];
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["asInt"], "3");
  EXPECT_EQ(sent[0]["startTimeUnixNano"], "1765700000000000000");
  EXPECT_EQ(sent[0]["timeUnixNano"], "1765700060000000000");
  EXPECT_EQ(testsupport::attribute_values(sent[0]["attributes"]).at("server.address"),
            json({{"stringValue", "caf\u00e9"}}));
  EXPECT_EQ(sent[1]["attributes"],
            json::parse(R"([{"key":"otel.metric.overflow","value":{"boolValue":true}}])"));
  EXPECT_EQ(sent[1]["asInt"], "2");

  const json& wait = metrics[1]["histogram"];
  EXPECT_EQ(wait["aggregationTemporality"], 2);
  const json& point = wait["dataPoints"][0];
  EXPECT_EQ(point["count"], "2");
  EXPECT_DOUBLE_EQ(point["sum"].get<double>(), 4.55);
  EXPECT_EQ(point["bucketCounts"], json({"1", "0", "1"}));
  EXPECT_EQ(point["explicitBounds"], json({0.1, 1}));
  EXPECT_DOUBLE_EQ(point["min"].get<double>(), 0.05);
  EXPECT_DOUBLE_EQ(point["max"].get<double>(), 4.5);
  EXPECT_EQ(point["exemplars"], json::parse(R"([
      {"timeUnixNano":"1765700000000000000","asDouble":0.05,
       "spanId":"b7ad6b7169203331","traceId":"00f067aa0ba902b74bf92f3577b34da6"},
      {"timeUnixNano":"1765700000500000000","asDouble":4.5,
       "spanId":"0000000000000001","traceId":"ffffffffffffffffa3ce929d0e0e4736"}])"));

  // An up-down counter: not monotonic, and cumulative whatever the
  // preference.
  EXPECT_FALSE(metrics[2]["sum"].contains("isMonotonic"));
  const json& delta = decoded.requests[2]["resourceMetrics"][0]["scopeMetrics"][0]["metrics"];
  EXPECT_EQ(delta[0]["sum"]["aggregationTemporality"], 1);
  EXPECT_EQ(delta[2]["sum"]["aggregationTemporality"], 2);
}

}  // namespace
