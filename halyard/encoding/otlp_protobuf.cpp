#include "encoding/otlp_protobuf.h"

#include <bit>
#include <cstring>

#include "bytes/short_copy.h"
#include "encoding/protobuf_output.h"
#include "settings/version.h"
#include "text/utf8_text.h"
#include "trace/ids.h"

namespace halyard {

namespace {

// Field numbers of the OTLP trace messages (opentelemetry-proto).
namespace field {
constexpr std::uint32_t kRequestResourceSpans = 1;
constexpr std::uint32_t kResourceSpansResource = 1, kResourceSpansScopeSpans = 2,
                        kResourceSpansSchemaUrl = 3;
constexpr std::uint32_t kResourceAttributes = 1;
constexpr std::uint32_t kScopeSpansScope = 1, kScopeSpansSpans = 2, kScopeSpansSchemaUrl = 3;
constexpr std::uint32_t kScopeName = 1, kScopeVersion = 2;
constexpr std::uint32_t kSpanTraceId = 1, kSpanSpanId = 2, kSpanParentSpanId = 4, kSpanName = 5,
                        kSpanKind = 6, kSpanStart = 7, kSpanEnd = 8, kSpanAttributes = 9,
                        kSpanDroppedAttributesCount = 10, kSpanLinks = 13, kSpanStatus = 15,
                        kSpanFlags = 16;
constexpr std::uint32_t kLinkTraceId = 1, kLinkSpanId = 2, kLinkFlags = 6;
constexpr std::uint32_t kStatusMessage = 2, kStatusCode = 3;
constexpr std::uint32_t kKeyValueKey = 1, kKeyValueValue = 2;
constexpr std::uint32_t kAnyString = 1, kAnyBool = 2, kAnyInt = 3, kAnyDouble = 4;
}  // namespace field

using Out = ProtobufOutput;

constexpr std::size_t kFieldFrame = 24;  // a key, a length or number, and slack

// The schema URL as a field of ResourceSpans or ScopeSpans (both number 3).
constexpr std::size_t kSchemaUrlField = 1 + 1 + kSchemaUrl.size();
static_assert(kSchemaUrl.size() < 0x80, "its length is one byte");

// Four bytes from eight lowercase hex digits, in a word: each digit's
// value is its low nibble, plus 9 for a letter (bit 6 set), and pairs of
// values are then packed into bytes.
std::uint32_t bytes_of_eight_digits(const char* hex) {
  std::uint64_t word;
  std::memcpy(&word, hex, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::uint64_t values = (word & 0x0F0F0F0F0F0F0F0FULL) + ((word >> 6) & 0x0101010101010101ULL) * 9;
  // The first digit of each pair is the byte's high nibble.
  values = ((values & 0x000F000F000F000FULL) << 4) | ((values >> 8) & 0x000F000F000F000FULL);
  values = (values | (values >> 8)) & 0x0000FFFF0000FFFFULL;
  values = (values | (values >> 16)) & 0xFFFFFFFFULL;
  return static_cast<std::uint32_t>(values);
}

// An id of bytes bytes from its lowercase hex (checked before: 16 or 32
// digits); a 16-digit trace id gets eight leading zero bytes.
struct IdBytes {
  char bytes[16] = {};
  std::size_t size = 0;
  IdBytes(std::string_view hex, std::size_t size_in_bytes) : size(size_in_bytes) {
    const std::size_t padding = size - hex.size() / 2;
    for (std::size_t i = 0; i + 8 <= hex.size(); i += 8) {
      const std::uint32_t four = bytes_of_eight_digits(hex.data() + i);
      const std::uint32_t in_order =
          std::endian::native == std::endian::little ? four : __builtin_bswap32(four);
      std::memcpy(bytes + padding + i / 2, &in_order, sizeof in_order);
    }
  }
};

void write_id(Out& out, std::uint32_t number, const IdBytes& id) {
  out.key(number, Out::kLengthDelimited);
  out.varint(id.size);
  out.raw(std::string_view(id.bytes, id.size));
}

void write_id(Out& out, std::uint32_t number, std::string_view hex, std::size_t bytes) {
  write_id(out, number, IdBytes(hex, bytes));
}

std::string_view mended(std::string_view text, std::string& scratch) {
  if (valid_utf8(text)) return text;
  scratch.clear();
  append_mended_utf8(scratch, text);
  return scratch;
}

std::size_t any_value_size(const AttributeView& attribute, std::string_view text) {
  switch (attribute.type) {
    case ValueType::kInt:
      return 1 + Out::varint_size(static_cast<std::uint64_t>(attribute.integer));
    case ValueType::kDouble: return 1 + 8;
    case ValueType::kBool: return 1 + 1;
    case ValueType::kString: break;
  }
  return 1 + Out::varint_size(text.size()) + text.size();
}

char* put_any_value(char* p, const AttributeView& attribute, std::string_view text) {
  switch (attribute.type) {
    case ValueType::kInt:
      p = Out::put_key(p, field::kAnyInt, Out::kVarint);
      return Out::put_varint(p, static_cast<std::uint64_t>(attribute.integer));
    case ValueType::kDouble: {
      p = Out::put_key(p, field::kAnyDouble, Out::kFixed64);
      const auto bits = std::bit_cast<std::uint64_t>(attribute.real);
      for (int i = 0; i < 8; ++i) *p++ = static_cast<char>(bits >> (8 * i));
      return p;
    }
    case ValueType::kBool:
      p = Out::put_key(p, field::kAnyBool, Out::kVarint);
      *p++ = attribute.integer != 0 ? 1 : 0;
      return p;
    case ValueType::kString: break;
  }
  p = Out::put_key(p, field::kAnyString, Out::kLengthDelimited);
  p = Out::put_varint(p, text.size());
  return Out::put_raw(p, text);
}

// The common attribute of a tag document, a short text or a small number
// under a key already encoded, with every length a single byte: written
// byte by byte. Returns false for any other, which the general code writes.
bool write_short_pair(Out& out, std::uint32_t number, const std::string& key_field,
                      const AttributeView& attribute) {
  constexpr std::size_t kOneByte = 0x80;
  constexpr char kValueField = (field::kKeyValueValue << 3) | Out::kLengthDelimited;
  const std::size_t key_size = key_field.size();
  if (number >= 16 || key_size >= kOneByte) return false;
  // KeyValue's field, its key and the head of its value: 6 bytes around
  // the key, each length one byte.
  const auto pair_head = [&](std::size_t value_size) -> char* {
    const std::size_t pair_size = key_size + 2 + value_size;
    char* p = out.reserve(2 + pair_size);
    p[0] = static_cast<char>((number << 3) | Out::kLengthDelimited);
    p[1] = static_cast<char>(pair_size);
    common::copy_short(p + 2, key_field.data(), key_size);
    p += 2 + key_size;
    p[0] = kValueField;
    p[1] = static_cast<char>(value_size);
    return p + 2;
  };
  if (attribute.type == ValueType::kString) {
    const std::size_t length = attribute.value.size();
    if (key_size + 4 + length >= kOneByte) return false;
    char* p = pair_head(2 + length);
    p[0] = (field::kAnyString << 3) | Out::kLengthDelimited;
    p[1] = static_cast<char>(length);
    common::copy_short(p + 2, attribute.value.data(), length);
    out.commit(p + 2 + length);
    return true;
  }
  if (attribute.type == ValueType::kInt && attribute.integer >= 0 &&
      attribute.integer < static_cast<std::int64_t>(kOneByte) && key_size + 4 < kOneByte) {
    char* p = pair_head(2);
    p[0] = (field::kAnyInt << 3) | Out::kVarint;
    p[1] = static_cast<char>(attribute.integer);
    out.commit(p + 2);
    return true;
  }
  return false;
}

}  // namespace

OtlpProtobufEncoder::OtlpProtobufEncoder() { details_.take_known_tags(true); }
OtlpProtobufEncoder::~OtlpProtobufEncoder() = default;

void write_otlp_id(ProtobufOutput& out, std::uint32_t number, std::string_view hex,
                   std::size_t bytes) {
  out.ensure(kFieldFrame);
  write_id(out, number, hex, bytes);
}

void write_otlp_attribute(ProtobufOutput& out, std::uint32_t number, const AttributeView& attribute,
                          std::string& key_text, std::string& value_text) {
  // Texts from the tag document were checked by its parser; anything else
  // is checked here, as protobuf strings must be valid UTF-8.
  // A known key is plain text (a known shape's, or one the derivation
  // adds); a value that is not safe is mended first.
  if (const DocumentKey* known = attribute.known; known != nullptr) {
    if (!attribute.safe && attribute.type == ValueType::kString) {
      AttributeView plain = attribute;
      plain.value = mended(attribute.value, value_text);
      plain.safe = true;
      write_otlp_attribute(out, number, plain, key_text, value_text);
      return;
    }
    // The key's field, made the first time the key was written.
    if (known->protobuf_key.empty()) {
      known->protobuf_key.resize(2 * kFieldFrame + attribute.key_size());
      char* k =
          Out::put_key(known->protobuf_key.data(), field::kKeyValueKey, Out::kLengthDelimited);
      k = Out::put_varint(k, attribute.key_size());
      if (!attribute.prefix.empty()) {
        k = Out::put_raw(k, attribute.prefix);
        *k++ = '.';
      }
      k = Out::put_raw(k, attribute.name);
      known->protobuf_key.resize(static_cast<std::size_t>(k - known->protobuf_key.data()));
    }
    const std::string& key_field = known->protobuf_key;
    if (write_short_pair(out, number, key_field, attribute)) return;
    const std::size_t value_size = any_value_size(attribute, attribute.value);
    const std::size_t pair_size = key_field.size() + 1 + Out::varint_size(value_size) + value_size;
    char* p = out.reserve(kFieldFrame * 3 + key_field.size() + attribute.value.size());
    p = Out::put_key(p, number, Out::kLengthDelimited);
    p = Out::put_varint(p, pair_size);
    p = Out::put_raw(p, key_field);
    p = Out::put_key(p, field::kKeyValueValue, Out::kLengthDelimited);
    p = Out::put_varint(p, value_size);
    out.commit(put_any_value(p, attribute, attribute.value));
    return;
  }
  std::string_view prefix = attribute.prefix;
  std::string_view name = attribute.name;
  std::string_view value = attribute.value;
  std::size_t key_size = attribute.key_size();
  if (!attribute.safe) {
    if (!valid_utf8(prefix) || !valid_utf8(name)) {
      key_text.clear();
      append_mended_utf8(key_text, prefix);
      if (!prefix.empty()) key_text += '.';
      append_mended_utf8(key_text, name);
      prefix = {};
      name = key_text;
      key_size = name.size();
    }
    if (attribute.type == ValueType::kString) value = mended(value, value_text);
  }
  const std::size_t value_size = any_value_size(attribute, value);
  const std::size_t pair_size =
      1 + Out::varint_size(key_size) + key_size + 1 + Out::varint_size(value_size) + value_size;
  char* p = out.reserve(kFieldFrame * 3 + key_size + value.size());
  p = Out::put_key(p, number, Out::kLengthDelimited);
  p = Out::put_varint(p, pair_size);
  p = Out::put_key(p, field::kKeyValueKey, Out::kLengthDelimited);
  p = Out::put_varint(p, key_size);
  if (!prefix.empty()) {
    p = Out::put_raw(p, prefix);
    *p++ = '.';
  }
  p = Out::put_raw(p, name);
  p = Out::put_key(p, field::kKeyValueValue, Out::kLengthDelimited);
  p = Out::put_varint(p, value_size);
  out.commit(put_any_value(p, attribute, value));
}

void OtlpProtobufEncoder::write_attribute(const AttributeView& attribute, std::uint32_t number,
                                          Out& out) {
  write_otlp_attribute(out, number, attribute, key_text_, value_text_);
}

void OtlpProtobufEncoder::write_span(const SpanData& span, Out& out) {
  const std::string_view name = details_.name();
  out.ensure(128 + name.size());
  // The trace id and the parent's, written again in the link.
  const IdBytes trace_id(span.trace_id, 16);
  write_id(out, field::kSpanTraceId, trace_id);
  if (valid_span_id(span.span_id)) {
    write_id(out, field::kSpanSpanId, span.span_id, 8);
  } else {
    char id[kSpanIdLength];
    write_new_span_id(id);
    write_id(out, field::kSpanSpanId, std::string_view(id, sizeof id), 8);
  }
  const bool has_parent = valid_span_id(span.parent_span_id);
  const IdBytes parent_id(has_parent ? std::string_view(span.parent_span_id) : std::string_view(),
                          8);
  if (has_parent) write_id(out, field::kSpanParentSpanId, parent_id);
  if (!name.empty()) out.bytes_field(field::kSpanName, mended(name, value_text_));
  out.key(field::kSpanKind, Out::kVarint);
  out.varint(static_cast<std::uint64_t>(details_.otlp_kind()));
  out.key(field::kSpanStart, Out::kFixed64);
  out.fixed64(unix_nanos(details_.start_micros()));
  out.key(field::kSpanEnd, Out::kFixed64);
  out.fixed64(unix_nanos(span.end_micros));
  const auto write_listed = [&](const AttributeView& attribute) {
    write_attribute(attribute, field::kSpanAttributes, out);
  };
  if (details_.known_tags() != nullptr) written_.write(details_, out, write_listed);
  written_.write_derived(details_, out, write_listed);
  if (const std::size_t dropped = details_.dropped_attributes(); dropped != 0) {
    out.ensure(kFieldFrame);
    out.key(field::kSpanDroppedAttributesCount, Out::kVarint);
    out.varint(dropped);
  }
  if (details_.links_to_parent() && has_parent) {
    // The sending span's context: trace id (16 bytes) and span id (8).
    out.ensure(kFieldFrame * 3 + 24);
    out.key(field::kSpanLinks, Out::kLengthDelimited);
    out.varint(2 + 16 + 2 + 8 + 1 + 4);
    write_id(out, field::kLinkTraceId, trace_id);
    write_id(out, field::kLinkSpanId, parent_id);
    out.key(field::kLinkFlags, Out::kFixed32);
    out.fixed32(kOtlpFlagsRemoteParent);
  }
  if (const AttributeView* error = details_.error()) {
    const std::string_view message = error->safe ? error->value : mended(error->value, value_text_);
    out.ensure(kFieldFrame * 2 + message.size());
    out.key(field::kSpanStatus, Out::kLengthDelimited);
    out.varint(1 + Out::varint_size(message.size()) + message.size() + 2);
    out.bytes_field(field::kStatusMessage, message);
    out.key(field::kStatusCode, Out::kVarint);
    out.varint(kOtlpStatusError);
  }
  out.ensure(kFieldFrame);
  out.key(field::kSpanFlags, Out::kFixed32);
  out.fixed32(has_parent ? kOtlpFlagsRemoteParent : kOtlpFlagsRoot);
}

void OtlpProtobufEncoder::write_resource(const Resource& resource, std::string& message) {
  message.clear();
  Out out(message);
  for (const ResourceAttribute& attribute : resource.attributes) {
    write_attribute(view_of(attribute), field::kResourceAttributes, out);
  }
  message.resize(out.length());
}

void OtlpProtobufEncoder::begin(const Resource& resource, std::string& buffer) {
  if (scope_.empty()) {
    Out scope_out(scope_);
    scope_out.ensure(64);
    scope_out.bytes_field(field::kScopeName, "halyard");
    scope_out.bytes_field(field::kScopeVersion, HALYARD_VERSION);
    scope_.resize(scope_out.length());
  }
  buffer_ = &buffer;
  default_resource_ = &resource;
  group_count_ = 0;
}

OtlpProtobufEncoder::Group& OtlpProtobufEncoder::group_for(const Resource& resource) {
  for (std::size_t i = 0; i < group_count_; ++i) {
    if (groups_[i]->resource == &resource) return *groups_[i];
  }
  if (group_count_ == groups_.size()) groups_.push_back(std::make_unique<Group>());
  Group& group = *groups_[group_count_++];
  group.resource = &resource;
  write_resource(resource, group.resource_message);
  if (group_count_ == 1) {
    group.out = std::make_unique<Out>(*buffer_);
    // Room in front of the spans for the head of the request, whose
    // lengths are known only at the end: four keys and four lengths at
    // most.
    spans_start_ = group.resource_message.size() + scope_.size() + 4 * 11;
    group.out->skip(spans_start_);
  } else {
    group.out = std::make_unique<Out>(group.spans);
  }
  return group;
}

bool OtlpProtobufEncoder::add(const SpanData& span) {
  if (!valid_trace_id(span.trace_id)) return false;
  details_.read(span);
  const Resource& resource = resource_of(details_.owner());
  Out& out = *group_for(resource).out;
  const std::size_t start = out.open(field::kScopeSpansSpans);
  write_span(span, out);
  out.close(start);
  return true;
}

void OtlpProtobufEncoder::write_head(const Group& group, std::size_t spans_size) {
  // Each schema URL follows the spans (see write_tail), in the order of
  // the fields' numbers as protobuf's own encoders write them.
  const std::size_t scope_field = 1 + Out::varint_size(scope_.size()) + scope_.size();
  const std::size_t scope_spans = scope_field + kSchemaUrlField + spans_size;
  const std::size_t resource_field =
      1 + Out::varint_size(group.resource_message.size()) + group.resource_message.size();
  const std::size_t resource_spans =
      resource_field + kSchemaUrlField + 1 + Out::varint_size(scope_spans) + scope_spans;
  head_.clear();
  Out head(head_);
  head.ensure(group.resource_message.size() + scope_.size() + 4 * 11);
  head.key(field::kRequestResourceSpans, Out::kLengthDelimited);
  head.varint(resource_spans);
  head.bytes_field(field::kResourceSpansResource, group.resource_message);
  head.key(field::kResourceSpansScopeSpans, Out::kLengthDelimited);
  head.varint(scope_spans);
  head.bytes_field(field::kScopeSpansScope, scope_);
  head_.resize(head.length());
}

void OtlpProtobufEncoder::write_tail(Out& out) {
  out.ensure(2 * kSchemaUrlField);
  out.bytes_field(field::kScopeSpansSchemaUrl, kSchemaUrl);
  out.bytes_field(field::kResourceSpansSchemaUrl, kSchemaUrl);
}

std::size_t OtlpProtobufEncoder::written() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < group_count_; ++i) total += groups_[i]->out->length();
  return total;
}

std::string_view OtlpProtobufEncoder::finish() {
  // A request without spans still names its resource.
  if (group_count_ == 0) group_for(*default_resource_);
  Out& out = *groups_[0]->out;
  write_head(*groups_[0], out.length() - spans_start_);
  // The head ends where the spans begin.
  const std::size_t from = spans_start_ - head_.size();
  std::memcpy(out.at(from), head_.data(), head_.size());
  write_tail(out);
  for (std::size_t i = 1; i < group_count_; ++i) {
    const Group& group = *groups_[i];
    const std::size_t spans_size = group.out->length();
    write_head(group, spans_size);
    out.ensure(head_.size() + spans_size);
    out.raw(head_);
    out.raw(std::string_view(group.spans.data(), spans_size));
    write_tail(out);
  }
  return out.view(from);
}

}  // namespace halyard
