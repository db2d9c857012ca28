// A finished span as halyard keeps it between the exit's call and the
// export: copies of everything the request held.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_interface.h"
#include "settings/options.h"

namespace halyard {

struct SpanData {
  std::string name;
  int32_t kind = 0;  // 3 put, 4 get
  int64_t start_micros = 0;
  int64_t end_micros = 0;
  std::string trace_id;
  std::string parent_span_id;
  std::string span_id;
  std::string tags;  // the exit's JSON tag document
  std::string endpoint_id;
  // When the MQ call that got the message began, and when the consumer
  // function it was delivered to returned (0: not known); for the metrics,
  // as the span covers the message's time in MQ.
  int64_t call_start_micros = 0;
  int64_t process_end_micros = 0;
};

// How the exit's tags become a span's attributes.
struct AttributeRules {
  ReceiveSpanKind receive_kind = ReceiveSpanKind::kClient;
  // Every tag as the exit wrote it. Otherwise tags with an empty or blank
  // value and ids that are all zeros (no correlation, group or security
  // id) are left out, and deprecated attribute names are exported under
  // their current ones.
  bool as_written = false;
  // Dynamic queue name templates ("AMQ.*"): a span whose destination a
  // template's prefix begins is named by the template and marked temporary
  // and anonymous; the generated name stays the destination's name.
  std::vector<std::string> dynamic_queues;
  // OpenTelemetry's attribute limits (OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT,
  // OTEL_SPAN_ATTRIBUTE_VALUE_LENGTH_LIMIT): the first count_limit
  // attributes are kept, the others counted as dropped; a text value keeps
  // its first value_length_limit characters.
  std::size_t count_limit = 128;
  std::size_t value_length_limit = kNoLengthLimit;
};

// Whose connection a span is of, as its tags say (views into them): the
// MQ application name and, for a client connection, the channel that
// serves it and the client's connection name ("host(port)").
struct SpanOwner {
  std::string_view appl_name;
  std::string_view channel_name;
  std::string_view connection_name;
};

// Copies the exit's request into a span whose strings keep their storage:
// nothing is allocated when they are already large enough.
void copy_request(const SpanRequest& request, SpanData& span);

// A resource attribute: a text, or a whole number (process.pid).
struct ResourceAttribute {
  std::string key;
  std::string text;
  std::optional<std::int64_t> integer{};
};

// What the spans of one service share: the process that produced them, or
// the client application that a channel agent served.
struct Resource {
  std::vector<ResourceAttribute> attributes;
};

// Chooses the resource a span is exported under from its owner. Called
// from one exporter thread; the resource lives as long as the chooser.
class ResourceChooser {
 public:
  virtual ~ResourceChooser() = default;
  virtual const Resource& resource_for(const SpanOwner& owner) = 0;
};

}  // namespace halyard
