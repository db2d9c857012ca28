#include "metrics/mq_metrics.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "trace/ids.h"

namespace halyard {

namespace {

// The messaging conventions' boundaries for operation durations.
constexpr std::array<double, 14> kOperationBounds{0.005, 0.01, 0.025, 0.05, 0.075, 0.1, 0.25,
                                                  0.5,   0.75, 1,     2.5,  5,     7.5, 10};
// Messages wait from milliseconds to hours: from 10 ms to an hour.
constexpr std::array<double, 17> kQueueBounds{0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1,    2.5, 5,
                                              10,   30,    60,   120, 300,  600, 1800, 3600};

constexpr Instrument kInstruments[kMqInstrumentCount] = {
    {"messaging.client.operation.duration",
     "Duration of the MQ call that put or got a message (MQPUT, MQPUT1, a publication, MQGET)", "s",
     InstrumentKind::kHistogram, kOperationBounds},
    {"messaging.client.sent.messages",
     "Messages the application put or published",
     "{message}",
     InstrumentKind::kCounter,
     {}},
    {"messaging.client.consumed.messages",
     "Messages delivered to the application, by MQGET or to a consumer function, once per "
     "delivery",
     "{message}",
     InstrumentKind::kCounter,
     {}},
    {"halyard.mq.time_in_queue",
     "Time from the start of a message's put to the return of the get that took it", "s",
     InstrumentKind::kHistogram, kQueueBounds},
    {"halyard.mq.time_in_queue.negative",
     "Messages whose get ended before their put began by the hosts' clocks (clocks apart)",
     "{message}",
     InstrumentKind::kCounter,
     {}},
    {"halyard.mq.redeliveries",
     "Messages delivered again after a backout (BackoutCount above 0)",
     "{message}",
     InstrumentKind::kCounter,
     {}},
    {"messaging.process.duration",
     "Duration of a consumer function's work on a message delivered to it", "s",
     InstrumentKind::kHistogram, kOperationBounds},
};

constexpr int kPutKind = 3;

// The span's ids for its measurements' exemplars: OpenTelemetry's default
// filter takes only measurements made in a sampled span. Every span halyard
// exports was sampled and given a span id when it was handed over; one
// without valid ids still is no exemplar, as the encoders would export it
// under a span id of their own.
bool exemplar_span_of(const SpanData& span, ExemplarSpan& ids) {
  if (!valid_trace_id(span.trace_id) || !valid_span_id(span.span_id)) return false;
  // Copies of known length, which the compiler makes a few moves.
  if (span.trace_id.size() == kTraceIdLength) {
    std::memcpy(ids.trace_id.data(), span.trace_id.data(), kTraceIdLength);
  } else {
    std::memset(ids.trace_id.data(), '0', kTraceIdLength / 2);
    std::memcpy(ids.trace_id.data() + kTraceIdLength / 2, span.trace_id.data(), kTraceIdLength / 2);
  }
  std::memcpy(ids.span_id.data(), span.span_id.data(), kSpanIdLength);
  return true;
}

}  // namespace

std::span<const Instrument> mq_instruments() { return kInstruments; }

void measure_span(const SpanData& span, const SpanDetails& details, MetricStore& store,
                  std::int64_t now_micros) {
  const MessagingFacts& facts = details.facts();
  // The destination as the span's attributes name it: a topic by its
  // string, so that a publication and its subscribers' gets are one
  // destination; a queue MQ named by its template.
  std::string_view destination = facts.destination;
  std::string_view destination_key = "messaging.destination.name";
  if (!facts.destination_template.empty()) {
    destination = facts.destination_template;
    destination_key = "messaging.destination.template";
  } else if (destination.empty()) {
    // Tags that could not be read: the span's name says the destination.
    const std::string_view name = details.name();
    const auto space = name.find(' ');
    if (space != std::string_view::npos) destination = name.substr(space + 1);
    static thread_local std::string managed;
    if (managed_queue_template(destination, managed)) {
      destination = managed;
      destination_key = "messaging.destination.template";
    }
  }

  // The destination's attributes, then the operation's after them.
  std::array<AttributeRef, 7> attributes;
  std::size_t n = 0;
  attributes[n++] = {"messaging.system", "ibmmq"};
  if (!destination.empty()) attributes[n++] = {destination_key, destination};
  if (!facts.server_address.empty()) attributes[n++] = {"server.address", facts.server_address};
  const std::span<const AttributeRef> where(attributes.data(), n);
  if (!facts.operation_name.empty()) {
    attributes[n++] = {"messaging.operation.name", facts.operation_name};
  }
  attributes[n++] = {"messaging.operation.type", facts.operation_type};
  // MQPUT1's time is an open's, a put's and a close's: a set of its own.
  if (!facts.call.empty()) attributes[n++] = {"messaging.ibmmq.call", facts.call};
  if (!facts.error_type.empty()) attributes[n++] = {"error.type", facts.error_type};
  const std::span<const AttributeRef> operation(attributes.data(), n);

  ExemplarSpan ids;
  const ExemplarSpan* sampled = exemplar_span_of(span, ids) ? &ids : nullptr;
  const auto measured = [&](double seconds) { return Measurement{seconds, now_micros, sampled}; };
  const std::int64_t micros = span.end_micros - span.start_micros;
  const double seconds = static_cast<double>(micros) / 1e6;
  if (span.kind == kPutKind) {
    store.record(kOperationDuration, operation, measured(seconds));
    store.add(kSentMessages, operation, 1, now_micros);
    return;
  }
  store.add(kConsumedMessages, operation, 1, now_micros);
  // MQGET's own time, and a consumer function's, which the span does not
  // show: it covers the message's time in MQ.
  if (span.call_start_micros > 0 && span.call_start_micros <= span.end_micros) {
    store.record(kOperationDuration, operation,
                 measured(static_cast<double>(span.end_micros - span.call_start_micros) / 1e6));
  }
  if (span.process_end_micros >= span.end_micros && span.process_end_micros > 0) {
    store.record(kProcessDuration, operation,
                 measured(static_cast<double>(span.process_end_micros - span.end_micros) / 1e6));
  }
  // A get span begins when its message's put began.
  if (micros < 0) {
    store.add(kTimeInQueueNegative, where, 1, now_micros);
  } else {
    store.record(kTimeInQueue, where, measured(seconds));
  }
  if (facts.redelivered) store.add(kRedeliveries, where, 1, now_micros);
}

}  // namespace halyard
