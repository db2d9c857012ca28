#include "encoding/otlp_json.h"

#include "encoding/json_output.h"
#include "settings/version.h"
#include "trace/ids.h"

namespace halyard {

namespace {

// Room for everything but the escaping of an attribute's texts, which
// content() ensures itself.
constexpr std::size_t kAttributeFrame = 64;

// The value of an attribute that is not a string: as the protobuf JSON
// mapping writes it (a 64-bit integer in quotes).
void write_typed_value(JsonOutput& out, const AttributeView& attribute) {
  out.ensure(kAttributeFrame);
  switch (attribute.type) {
    case ValueType::kInt:
      out.put(R"("intValue":")");
      out.decimal(attribute.integer);
      out.ensure(kAttributeFrame);
      out.put('"');
      break;
    case ValueType::kDouble:
      out.put(R"("doubleValue":)");
      out.real(attribute.real);
      break;
    case ValueType::kBool:
      out.put(attribute.integer != 0 ? R"("boolValue":true)" : R"("boolValue":false)");
      break;
    case ValueType::kString: break;
  }
  out.ensure(kAttributeFrame);
  out.put("}}");
}

}  // namespace

void write_otlp_attribute(JsonOutput& out, const AttributeView& attribute) {
  const std::string_view prefix = attribute.prefix;
  const std::string_view name = attribute.name;
  const bool text = attribute.type == ValueType::kString;
  // A known key is plain text (a known shape's, or one the derivation
  // adds); a value that is not safe is escaped and mended.
  if (const DocumentKey* known = attribute.known; known != nullptr) {
    // The opening up to the value, made the first time the key was written.
    if (known->json_opening.empty()) {
      known->json_opening = R"({"key":")";
      if (!prefix.empty()) {
        known->json_opening += prefix;
        known->json_opening += '.';
      }
      known->json_opening += name;
      known->json_opening += R"(","value":{)";
    }
    out.ensure(kAttributeFrame + known->json_opening.size() + attribute.value.size());
    out.put(known->json_opening);
    if (!text) {
      write_typed_value(out, attribute);
      return;
    }
    out.put(R"("stringValue":")");
    if (attribute.safe) {
      out.put(attribute.value);
    } else {
      out.content(attribute.value);
      out.ensure(kAttributeFrame);
    }
    out.put(R"("}})");
    return;
  }
  if (attribute.safe) {
    out.ensure(kAttributeFrame + prefix.size() + name.size() + attribute.value.size());
    out.put(R"({"key":")");
    if (!prefix.empty()) {
      out.put(prefix);
      out.put('.');
    }
    out.put(name);
    if (!text) {
      out.put(R"(","value":{)");
      write_typed_value(out, attribute);
      return;
    }
    out.put(R"(","value":{"stringValue":")");
    out.put(attribute.value);
    out.put(R"("}})");
    return;
  }
  out.ensure(kAttributeFrame);
  out.put(R"({"key":")");
  if (!prefix.empty()) {
    out.content(prefix);
    out.ensure(1);
    out.put('.');
  }
  out.content(name);
  out.ensure(kAttributeFrame);
  if (!text) {
    out.put(R"(","value":{)");
    write_typed_value(out, attribute);
    return;
  }
  out.put(R"(","value":{"stringValue":")");
  out.content(attribute.value);
  out.ensure(kAttributeFrame);
  out.put(R"("}})");
}

void write_otlp_nanos(JsonOutput& out, std::int64_t micros) {
  out.ensure(kAttributeFrame);
  out.put('"');
  if (micros > 0) {
    out.decimal(micros);
    out.ensure(kAttributeFrame);
    out.put("000");
  } else {
    out.put('0');
  }
  out.put('"');
}

void OtlpJsonEncoder::write_span(const SpanData& span, JsonOutput& out) {
  // Ids are checked and fixed-size; the names of the fields are constant.
  out.ensure(256);
  out.put(R"({"traceId":")");
  if (span.trace_id.size() == 16) out.put("0000000000000000");
  out.put(span.trace_id);
  out.put(R"(","spanId":")");
  if (valid_span_id(span.span_id)) {
    out.put(span.span_id);
  } else {
    char id[kSpanIdLength];
    write_new_span_id(id);
    out.put(std::string_view(id, sizeof id));
  }
  out.put('"');
  const bool has_parent = valid_span_id(span.parent_span_id);
  if (has_parent) {
    out.put(R"(,"parentSpanId":")");
    out.put(span.parent_span_id);
    out.put('"');
  }
  out.put(R"(,"name":)");
  out.string(details_.name());
  out.ensure(kAttributeFrame);
  out.put(R"(,"kind":)");
  out.put(static_cast<char>('0' + details_.otlp_kind()));
  out.put(R"(,"startTimeUnixNano":)");
  write_otlp_nanos(out, details_.start_micros());
  out.put(R"(,"endTimeUnixNano":)");
  write_otlp_nanos(out, span.end_micros);
  // Each attribute after a comma, and the list's first comma its opening
  // bracket: a tag's bytes are the same wherever it stands in the list.
  out.put(R"(,"attributes":)");
  const std::size_t list = out.length();
  const auto write_listed = [&](const AttributeView& attribute) {
    out.ensure(1);
    out.put(',');
    write_otlp_attribute(out, attribute);
  };
  if (details_.known_tags() != nullptr) written_.write(details_, out, write_listed);
  written_.write_derived(details_, out, write_listed);
  out.ensure(kAttributeFrame);
  if (out.length() == list) {
    out.put('[');
  } else {
    *out.at(list) = '[';
  }
  out.put(']');
  if (const std::size_t dropped = details_.dropped_attributes(); dropped != 0) {
    out.ensure(32);
    out.put(R"(,"droppedAttributesCount":)");
    out.decimal(static_cast<std::int64_t>(dropped));
  }
  if (details_.links_to_parent() && has_parent) {
    // The sending span's context.
    out.ensure(128);
    out.put(R"(,"links":[{"traceId":")");
    if (span.trace_id.size() == 16) out.put("0000000000000000");
    out.put(span.trace_id);
    out.put(R"(","spanId":")");
    out.put(span.parent_span_id);
    out.put(R"(","flags":)");
    out.decimal(kOtlpFlagsRemoteParent);
    out.put("}]");
  }
  if (details_.error()) {
    out.put(R"(,"status":{"code":)");
    out.decimal(kOtlpStatusError);
    out.ensure(kAttributeFrame);
    out.put(R"(,"message":)");
    if (details_.error()->safe) {
      out.safe_string(details_.error()->value);
    } else {
      out.string(details_.error()->value);
    }
    out.ensure(1);
    out.put('}');
  }
  out.ensure(32);
  out.put(R"(,"flags":)");
  out.decimal(has_parent ? kOtlpFlagsRemoteParent : kOtlpFlagsRoot);
  out.put('}');
}

OtlpJsonEncoder::OtlpJsonEncoder() { details_.take_known_tags(true); }
OtlpJsonEncoder::~OtlpJsonEncoder() = default;

void OtlpJsonEncoder::open_resource_spans(const Resource& resource, JsonOutput& out) {
  out.ensure(kAttributeFrame);
  out.put(R"({"resource":{"attributes":[)");
  bool first = true;
  for (const ResourceAttribute& attribute : resource.attributes) {
    if (!first) {
      out.ensure(1);
      out.put(',');
    }
    first = false;
    write_otlp_attribute(out, view_of(attribute));
  }
  // Each schema URL ahead of the spans, which the request's end closes.
  out.ensure(128 + 2 * kSchemaUrl.size());
  out.put(R"(]},"schemaUrl":")");
  out.put(kSchemaUrl);
  out.put(R"(","scopeSpans":[{"scope":{"name":"halyard","version":")" HALYARD_VERSION
          R"("},"schemaUrl":")");
  out.put(kSchemaUrl);
  out.put(R"(","spans":[)");
}

void OtlpJsonEncoder::begin(const Resource& resource, std::string& buffer) {
  buffer_ = &buffer;
  default_resource_ = &resource;
  group_count_ = 0;
}

OtlpJsonEncoder::Group& OtlpJsonEncoder::group_for(const Resource& resource) {
  for (std::size_t i = 0; i < group_count_; ++i) {
    if (groups_[i]->resource == &resource) return *groups_[i];
  }
  if (group_count_ == groups_.size()) groups_.push_back(std::make_unique<Group>());
  Group& group = *groups_[group_count_++];
  group.resource = &resource;
  group.empty = true;
  group.out = std::make_unique<JsonOutput>(group_count_ == 1 ? *buffer_ : group.spans);
  if (group_count_ == 1) {
    group.out->ensure(32);
    group.out->put(R"({"resourceSpans":[)");
    open_resource_spans(resource, *group.out);
  }
  return group;
}

bool OtlpJsonEncoder::add(const SpanData& span) {
  if (!valid_trace_id(span.trace_id)) return false;
  details_.read(span);
  const Resource& resource = resource_of(details_.owner());
  Group& group = group_for(resource);
  if (!group.empty) {
    group.out->ensure(1);
    group.out->put(',');
  }
  group.empty = false;
  write_span(span, *group.out);
  return true;
}

std::size_t OtlpJsonEncoder::written() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < group_count_; ++i) total += groups_[i]->out->length();
  return total;
}

std::string_view OtlpJsonEncoder::finish() {
  // A request without spans still names its resource.
  if (group_count_ == 0) group_for(*default_resource_);
  JsonOutput& out = *groups_[0]->out;
  for (std::size_t i = 1; i < group_count_; ++i) {
    const Group& group = *groups_[i];
    out.ensure(8);
    out.put("]}]},");
    open_resource_spans(*group.resource, out);
    const std::string_view spans = group.out->view();
    out.ensure(spans.size());
    out.put(spans);
  }
  out.ensure(16);
  out.put("]}]}]}");
  return out.view();
}

}  // namespace halyard
