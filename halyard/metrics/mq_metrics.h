// What an MQ administrator asks first, measured from the spans halyard
// exports: message rates, the time a put takes, the time messages wait in
// their queues, and redeliveries, per destination.
//
// The messaging conventions' metrics where they have one; halyard's own,
// under "halyard.mq.", where they do not. Every attribute has low
// cardinality: a dynamic queue is named by its template and a managed
// subscription's queue by its topic, as the spans are; no per-message value
// is ever an attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "encoding/span_data.h"
#include "encoding/tag_attributes.h"
#include "metrics/metric_store.h"

namespace halyard {

enum MqInstrument : std::size_t {
  kOperationDuration,    // messaging.client.operation.duration: puts and MQGETs
  kSentMessages,         // messaging.client.sent.messages
  kConsumedMessages,     // messaging.client.consumed.messages: gets and deliveries
  kTimeInQueue,          // halyard.mq.time_in_queue
  kTimeInQueueNegative,  // halyard.mq.time_in_queue.negative: clocks apart
  kRedeliveries,         // halyard.mq.redeliveries
  kProcessDuration,      // messaging.process.duration: consumer functions
  kMqInstrumentCount
};

std::span<const Instrument> mq_instruments();

// Measures one span whose tags details has just read.
void measure_span(const SpanData& span, const SpanDetails& details, MetricStore& store,
                  std::int64_t now_micros);

}  // namespace halyard
