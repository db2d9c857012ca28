#include "encoding/readable_text.h"

#include <ctime>

#include "encoding/json_output.h"
#include "platform/os.h"
#include "trace/ids.h"

namespace halyard {

namespace {

void write_value(JsonOutput& out, const AttributeView& attribute) {
  switch (attribute.type) {
    case ValueType::kInt: out.decimal(attribute.integer); return;
    case ValueType::kDouble: out.real(attribute.real); return;
    case ValueType::kBool:
      out.ensure(8);
      out.put(attribute.integer != 0 ? "true" : "false");
      return;
    case ValueType::kString: break;
  }
  out.string(attribute.value);
}

void write_key(JsonOutput& out, const AttributeView& attribute) {
  if (!attribute.prefix.empty()) {
    out.content(attribute.prefix);
    out.ensure(1);
    out.put('.');
  }
  out.content(attribute.name);
}

// 2026-12-14T12:00:00.123456Z
void write_time(JsonOutput& out, std::int64_t micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  const std::tm utc = os::utc_time(seconds);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  out.ensure(64);
  out.put(std::string_view(text, length));
  out.put('.');
  const auto fraction = static_cast<int>(micros % 1000000);
  for (int divisor = 100000; divisor > 0; divisor /= 10) {
    out.put(static_cast<char>('0' + fraction / divisor % 10));
  }
  out.put('Z');
}

}  // namespace

ReadableTextEncoder::ReadableTextEncoder() = default;
ReadableTextEncoder::~ReadableTextEncoder() = default;

void ReadableTextEncoder::write_resource(const Resource& resource) {
  JsonOutput& out = *out_;
  out.ensure(16);
  out.put("resource");
  for (const ResourceAttribute& attribute : resource.attributes) {
    const AttributeView view = view_of(attribute);
    out.ensure(2);
    out.put(' ');
    write_key(out, view);
    out.ensure(1);
    out.put('=');
    write_value(out, view);
  }
  out.ensure(1);
  out.put('\n');
  shown_ = &resource;
}

void ReadableTextEncoder::begin(const Resource& resource, std::string& buffer) {
  out_ = std::make_unique<JsonOutput>(buffer);
  default_resource_ = &resource;
  write_resource(resource);
}

bool ReadableTextEncoder::add(const SpanData& span) {
  if (!valid_trace_id(span.trace_id)) return false;
  details_.read(span);
  // A span of another service than the one before says whose it is.
  const Resource& resource = resource_of(details_.owner());
  if (&resource != shown_) write_resource(resource);
  JsonOutput& out = *out_;
  out.ensure(32);
  out.put("span ");
  out.string(details_.name());
  out.ensure(256);
  out.put(details_.otlp_kind() == kOtlpKindProducer   ? " PRODUCER"
          : details_.otlp_kind() == kOtlpKindConsumer ? " CONSUMER"
                                                      : " CLIENT");
  out.put(" trace ");
  if (span.trace_id.size() == 16) out.put("0000000000000000");
  out.put(span.trace_id);
  if (valid_span_id(span.span_id)) {
    out.put(" span ");
    out.put(span.span_id);
  }
  if (valid_span_id(span.parent_span_id)) {
    out.put(" parent ");
    out.put(span.parent_span_id);
  }
  out.put("\n  start ");
  write_time(out, details_.start_micros());
  out.put(" duration ");
  out.decimal(span.end_micros - details_.start_micros());
  out.ensure(64);
  out.put(" us status ");
  if (const AttributeView* error = details_.error()) {
    out.put("ERROR ");
    out.string(error->value);
  } else {
    out.put("UNSET");
  }
  for (const AttributeView& attribute : details_.attributes()) {
    out.ensure(8);
    out.put("\n  ");
    write_key(out, attribute);
    out.ensure(4);
    out.put(" = ");
    write_value(out, attribute);
  }
  if (const std::size_t dropped = details_.dropped_attributes(); dropped != 0) {
    out.ensure(4);
    out.put("\n  (");
    out.decimal(static_cast<std::int64_t>(dropped));
    constexpr std::string_view kLeftOut = " attributes over the limit left out)";
    out.ensure(kLeftOut.size());
    out.put(kLeftOut);
  }
  out.ensure(1);
  out.put('\n');
  return true;
}

std::size_t ReadableTextEncoder::written() const { return out_->length(); }

std::string_view ReadableTextEncoder::finish() { return out_->view(); }

}  // namespace halyard
