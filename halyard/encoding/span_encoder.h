// How a batch of spans becomes one request body: OTLP protobuf, OTLP/JSON,
// or readable text for a console. Encoders write span by span into a
// buffer the caller reuses, straight from the span data: no tree, no copy
// of the spans. Spans whose trace id is not valid are left out; a span
// without a valid span id gets a new one. One encoder is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/span_data.h"
#include "transport/transport.h"

namespace halyard {

class SpanDetails;

inline constexpr int kOtlpKindClient = 3;
inline constexpr int kOtlpKindProducer = 4;
inline constexpr int kOtlpKindConsumer = 5;
inline constexpr int kOtlpStatusError = 2;

// The semantic conventions whose names the spans and the resource use,
// sent as the schema URL of both: service.peer.name arrived in 1.39.0, and
// 1.45.0 renames messaging.system.
inline constexpr std::string_view kSchemaUrl = "https://opentelemetry.io/schemas/1.39.0";

// OTLP span and link flags: the W3C trace flags (exported spans are
// sampled) and whether the parent's (or linked) context is known to be
// remote, and is. The exit takes every parent from a message's
// properties, so a parent is always remote.
inline constexpr std::uint32_t kOtlpFlagSampled = 0x01;
inline constexpr std::uint32_t kOtlpFlagHasIsRemote = 0x100;
inline constexpr std::uint32_t kOtlpFlagIsRemote = 0x200;
inline constexpr std::uint32_t kOtlpFlagsRoot = kOtlpFlagSampled | kOtlpFlagHasIsRemote;
inline constexpr std::uint32_t kOtlpFlagsRemoteParent = kOtlpFlagsRoot | kOtlpFlagIsRemote;

// OTLP times are unsigned nanoseconds since the epoch; a time before it
// (a clock set wrong) is sent as 0 rather than as a value the backend
// refuses or reads as the far future.
inline constexpr std::uint64_t unix_nanos(std::int64_t micros) {
  return micros > 0 ? static_cast<std::uint64_t>(micros) * 1000 : 0;
}

class SpanEncoder {
 public:
  virtual ~SpanEncoder() = default;

  // One request written into buffer (which keeps its size from use to
  // use), span by span: the caller may let go of each span once it is
  // added.
  virtual void begin(const Resource& resource, std::string& buffer) = 0;
  // False when the span is left out.
  virtual bool add(const SpanData& span) = 0;
  // The request, a view into the buffer.
  virtual std::string_view finish() = 0;
  // Bytes of the request written so far, before finish() closes it.
  virtual std::size_t written() const = 0;

  // How tags become attributes, and what kind a span that MQGET received is.
  virtual void set_rules(const AttributeRules& rules) = 0;
  // What the last span added was read as: valid until the next add().
  virtual const SpanDetails& details() const = 0;

  // From now on each span goes under the resource chooser gives for its
  // owner (one ResourceSpans per resource in a request); without one, every
  // span goes under the resource given to begin(). Not owned.
  void set_chooser(ResourceChooser* chooser) { chooser_ = chooser; }

  // All at once.
  std::string_view encode(const Resource& resource, std::span<const SpanData* const> spans,
                          std::string& buffer, std::size_t* left_out = nullptr);

 protected:
  // The resource a span of owner goes under; begin() sets the default.
  const Resource& resource_of(const SpanOwner& owner) {
    return chooser_ != nullptr ? chooser_->resource_for(owner) : *default_resource_;
  }

  const Resource* default_resource_ = nullptr;

 private:
  ResourceChooser* chooser_ = nullptr;
};

std::unique_ptr<SpanEncoder> make_encoder(Encoding encoding, const AttributeRules& rules = {});

// A list of spans into a new string.
std::string encode_spans(Encoding encoding, const Resource& resource,
                         const std::vector<SpanData>& spans, std::size_t* left_out = nullptr,
                         const AttributeRules& rules = {});

}  // namespace halyard
