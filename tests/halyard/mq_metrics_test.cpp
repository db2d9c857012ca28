// The MQ metrics of a known sequence of spans, in both tag formats: the
// counts, the histograms, their exemplars, and attribute sets of low
// cardinality.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "metrics/mq_metrics.h"

namespace {

using Attributes = std::map<std::string, std::string>;

halyard::SpanData span(int kind, const std::string& name, std::int64_t micros,
                       const std::string& tags) {
  halyard::SpanData s;
  s.name = name;
  s.kind = kind;
  s.start_micros = 1765700000000000;
  s.end_micros = s.start_micros + micros;
  s.trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
  s.span_id = "b7ad6b7169203331";
  s.tags = tags;
  return s;
}

std::string put_tags(const std::string& queue, const std::string& extra = "") {
  return R"({"messaging.system":"ibmmq","messaging.operation.name":"PUT",)"
         R"("messaging.destination.name":")" +
         queue + R"(","messaging.ibmmq.qmgr.host":"mqhost")" + extra + "}";
}

std::string get_tags(const std::string& queue, const std::string& extra = "") {
  return R"({"messaging.system":"ibmmq","messaging.operation.name":"GET",)"
         R"("messaging.destination.name":")" +
         queue + R"(","messaging.ibmmq.qmgr.host":"mqhost")" + extra + "}";
}

struct Measured {
  std::string instrument;
  Attributes attributes;
  std::uint64_t count;
  double sum;
};

std::vector<Measured> measure(const std::vector<halyard::SpanData>& spans) {
  halyard::MetricStore store(halyard::mq_instruments(), 100);
  halyard::SpanDetails details;
  halyard::AttributeRules rules;
  rules.dynamic_queues = {"AMQ.*"};
  details.set_rules(rules);
  for (const auto& s : spans) {
    details.read(s);
    halyard::measure_span(s, details, store, 1000);
  }
  std::vector<Measured> out;
  for (const auto& metric : store.collect(halyard::Temporality::kCumulative, 2000)) {
    for (const auto& point : metric.points) {
      Attributes attributes;
      for (const auto& a : point.attributes) attributes[a.key] = a.text;
      out.push_back({std::string(metric.instrument->name), attributes, point.count, point.sum});
    }
  }
  return out;
}

MATCHER_P4(Is, instrument, attributes, count, sum, "") {
  return arg.instrument == instrument && arg.attributes == attributes && arg.count == count &&
         std::abs(arg.sum - sum) < 1e-9;
}

const Attributes kOnAppQ{{"messaging.system", "ibmmq"},
                         {"messaging.destination.name", "APP.Q"},
                         {"server.address", "mqhost"}};

Attributes with(Attributes base, const Attributes& more) {
  for (const auto& [k, v] : more) base[k] = v;
  return base;
}

TEST(MqMetrics, PutsGetsFailuresAndRedeliveriesOfOneQueue) {
  const Attributes put =
      with(kOnAppQ, {{"messaging.operation.name", "PUT"}, {"messaging.operation.type", "send"}});
  const Attributes get =
      with(kOnAppQ, {{"messaging.operation.name", "GET"}, {"messaging.operation.type", "receive"}});
  const auto measured = measure({
      span(3, "PUT APP.Q", 2000, put_tags("APP.Q")),
      span(3, "PUT APP.Q", 4000, put_tags("APP.Q")),
      span(3, "PUT APP.Q", 1000,
           put_tags("APP.Q", R"(,"messaging.ibmmq.reason_code":"2053","error":"IBM MQ call )"
                             R"(failed with compcode '2' ('MQCC_FAILED') reason '2053' )"
                             R"(('MQRC_Q_FULL').")")),
      // A get span runs from its message's put to the get's return.
      span(4, "GET APP.Q", 1500000, get_tags("APP.Q")),
      span(4, "GET APP.Q", 250000, get_tags("APP.Q", R"(,"messaging.ibmmq.redelivered":"true")")),
      // The getting host's clock behind the putting host's.
      span(4, "GET APP.Q", -30000, get_tags("APP.Q")),
  });
  EXPECT_THAT(measured, testing::UnorderedElementsAre(
                            Is("messaging.client.operation.duration", put, 2u, 0.006),
                            Is("messaging.client.operation.duration",
                               with(put, {{"error.type", "MQRC_Q_FULL"}}), 1u, 0.001),
                            Is("messaging.client.sent.messages", put, 2u, 0.0),
                            Is("messaging.client.sent.messages",
                               with(put, {{"error.type", "MQRC_Q_FULL"}}), 1u, 0.0),
                            Is("messaging.client.consumed.messages", get, 3u, 0.0),
                            Is("halyard.mq.time_in_queue", kOnAppQ, 2u, 1.75),
                            Is("halyard.mq.time_in_queue.negative", kOnAppQ, 1u, 0.0),
                            Is("halyard.mq.redeliveries", kOnAppQ, 1u, 0.0)));
}

TEST(MqMetrics, DestinationsHaveLowCardinalityInEitherTagFormat) {
  // Two reply queues MQ named from one template are one destination, as
  // are two subscribers' managed queues; the native tag format gives the
  // same attributes as the messaging one.
  const auto measured = measure({
      span(3, "PUT AMQ.5E8B4C4F20010B04", 1000, put_tags("AMQ.5E8B4C4F20010B04")),
      span(3, "PUT AMQ.5E8B4C4F20010C11", 1000, put_tags("AMQ.5E8B4C4F20010C11")),
      span(4, "GET SYSTEM.MANAGED.NDURABLE.5E8B4C4F20010B04", 2000000,
           get_tags("SYSTEM.MANAGED.NDURABLE.5E8B4C4F20010B04")),
      span(4, "GET SYSTEM.MANAGED.NDURABLE.5E8B4C4F20010C11", 1000000,
           get_tags("SYSTEM.MANAGED.NDURABLE.5E8B4C4F20010C11")),
      span(3, "PUT APP.Q", 1000,
           R"({"ibm-mq":{"manager":"QM1@mqhost","operation":"PUT","queue":"APP.Q"}})"),
  });
  const Attributes dynamic{{"messaging.system", "ibmmq"},
                           {"messaging.destination.template", "AMQ.*"},
                           {"server.address", "mqhost"},
                           {"messaging.operation.name", "PUT"},
                           {"messaging.operation.type", "send"}};
  const Attributes native =
      with(kOnAppQ, {{"messaging.operation.name", "PUT"}, {"messaging.operation.type", "send"}});
  const Attributes managed{{"messaging.system", "ibmmq"},
                           {"messaging.destination.template", "SYSTEM.MANAGED.NDURABLE.*"},
                           {"server.address", "mqhost"}};
  EXPECT_THAT(measured, testing::UnorderedElementsAre(
                            Is("messaging.client.consumed.messages",
                               with(managed, {{"messaging.operation.name", "GET"},
                                              {"messaging.operation.type", "receive"}}),
                               2u, 0.0),
                            Is("halyard.mq.time_in_queue", managed, 2u, 3.0),
                            Is("messaging.client.operation.duration", dynamic, 2u, 0.002),
                            Is("messaging.client.sent.messages", dynamic, 2u, 0.0),
                            Is("messaging.client.operation.duration", native, 1u, 0.001),
                            Is("messaging.client.sent.messages", native, 1u, 0.0)));
}

// MQGET's own time and a consumer function's work are measured apart from
// the span, which runs from the put: a get whose call began 40 ms before
// its end waited 40 ms in MQGET, and a delivery whose function returned
// 250 ms after it worked 250 ms. Without the moments (an exit that gives
// none, a clock set back) nothing is measured.
TEST(MqMetrics, MqgetAndConsumerFunctionsAreTimedApartFromTheirSpans) {
  auto timed = [](halyard::SpanData s, std::int64_t call_start_before_end,
                  std::int64_t process_end_after_end) {
    if (call_start_before_end != 0) s.call_start_micros = s.end_micros - call_start_before_end;
    if (process_end_after_end != 0) s.process_end_micros = s.end_micros + process_end_after_end;
    return s;
  };
  const std::string delivered = R"(,"messaging.operation.type":"process")";
  const auto measured = measure({
      timed(span(4, "GET APP.Q", 2000000, get_tags("APP.Q")), 40000, 0),
      timed(span(4, "GET APP.Q", 1000000, get_tags("APP.Q")), 10000, 0),
      timed(span(4, "GET APP.Q", 1000000, get_tags("APP.Q", delivered)), 0, 250000),
      span(4, "GET APP.Q", 1000000, get_tags("APP.Q")),
      timed(span(4, "GET APP.Q", 1000000, get_tags("APP.Q")), -5000, 0),
      timed(span(4, "GET APP.Q", 1000000, get_tags("APP.Q", delivered)), 0, -5000),
  });
  const Attributes receive =
      with(kOnAppQ, {{"messaging.operation.name", "GET"}, {"messaging.operation.type", "receive"}});
  const Attributes process =
      with(kOnAppQ, {{"messaging.operation.name", "GET"}, {"messaging.operation.type", "process"}});
  EXPECT_THAT(measured, testing::UnorderedElementsAre(
                            Is("messaging.client.operation.duration", receive, 2u, 0.05),
                            Is("messaging.process.duration", process, 1u, 0.25),
                            Is("messaging.client.consumed.messages", receive, 4u, 0.0),
                            Is("messaging.client.consumed.messages", process, 2u, 0.0),
                            Is("halyard.mq.time_in_queue", kOnAppQ, 6u, 7.0)));
}

// A publication and its subscribers' gets are one destination: the topic
// string, whatever the span names say (the topic object the publisher
// opened, a subscriber's managed queue).
TEST(MqMetrics, APublicationAndItsSubscribersAreOneDestination) {
  const auto measured = measure({
      span(3, "PUB PRICES", 1000,
           R"({"messaging.system":"ibmmq","messaging.operation.name":"PUB",)"
           R"("messaging.destination.name":"demo/prices","messaging.ibmmq.topic.object":"PRICES",)"
           R"("messaging.ibmmq.qmgr.host":"mqhost"})"),
      span(
          4, "GET SYSTEM.MANAGED.NDURABLE.5E8B4C4F20010B04", 2000000,
          get_tags(
              "demo/prices",
              R"(,"messaging.ibmmq.gmo.resolved_q_name":"SYSTEM.MANAGED.NDURABLE.5E8B4C4F20010B04")")),
  });
  const Attributes prices{{"messaging.system", "ibmmq"},
                          {"messaging.destination.name", "demo/prices"},
                          {"server.address", "mqhost"}};
  EXPECT_THAT(measured, testing::UnorderedElementsAre(
                            Is("messaging.client.operation.duration",
                               with(prices, {{"messaging.operation.name", "PUB"},
                                             {"messaging.operation.type", "send"}}),
                               1u, 0.001),
                            Is("messaging.client.sent.messages",
                               with(prices, {{"messaging.operation.name", "PUB"},
                                             {"messaging.operation.type", "send"}}),
                               1u, 0.0),
                            Is("messaging.client.consumed.messages",
                               with(prices, {{"messaging.operation.name", "GET"},
                                             {"messaging.operation.type", "receive"}}),
                               1u, 0.0),
                            Is("halyard.mq.time_in_queue", prices, 1u, 2.0)));
}

// Each histogram a span measures names the span in the exemplar of the
// bucket its value fell in, by the ids the span is exported with; a span
// without ids of its own (exported under a new span id) gives none.
TEST(MqMetrics, HistogramsNameTheSpanInTheirExemplars) {
  struct Case {
    const char* trace_id;
    const char* span_id;
    const char* exported_trace_id;  // empty: no exemplar
  };
  const Case cases[] = {
      {"4bf92f3577b34da6a3ce929d0e0e4736", "b7ad6b7169203331", "4bf92f3577b34da6a3ce929d0e0e4736"},
      {"a3ce929d0e0e4736", "b7ad6b7169203331", "0000000000000000a3ce929d0e0e4736"},
      {"4bf92f3577b34da6a3ce929d0e0e4736", "0000000000000000", ""},
      {"4bf92f3577b34da6a3ce929d0e0e4736", "not a span id", ""},
      {"00000000000000000000000000000000", "b7ad6b7169203331", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trace_id) + " " + c.span_id);
    // A get whose MQGET and consumer function are timed: all three
    // histograms.
    halyard::SpanData get = span(4, "GET APP.Q", 2000000, get_tags("APP.Q"));
    get.trace_id = c.trace_id;
    get.span_id = c.span_id;
    get.call_start_micros = get.end_micros - 40000;
    get.process_end_micros = get.end_micros + 250000;
    halyard::MetricStore store(halyard::mq_instruments(), 100);
    halyard::SpanDetails details;
    details.read(get);
    halyard::measure_span(get, details, store, get.end_micros);

    std::vector<std::string> named;
    for (const auto& metric : store.collect(halyard::Temporality::kCumulative, get.end_micros)) {
      const auto& point = metric.points.at(0);
      for (const auto& exemplar : point.exemplars) {
        if (!exemplar.present) continue;
        named.emplace_back(metric.instrument->name);
        EXPECT_EQ(std::string(exemplar.span.trace_id.data(), 32), c.exported_trace_id);
        EXPECT_EQ(std::string(exemplar.span.span_id.data(), 16), c.span_id);
        EXPECT_EQ(exemplar.value, point.sum);
        EXPECT_EQ(exemplar.micros, get.end_micros);
      }
    }
    if (*c.exported_trace_id == '\0') {
      EXPECT_THAT(named, testing::IsEmpty());
    } else {
      EXPECT_THAT(named, testing::UnorderedElementsAre("messaging.client.operation.duration",
                                                       "messaging.process.duration",
                                                       "halyard.mq.time_in_queue"));
    }
  }
}

}  // namespace
