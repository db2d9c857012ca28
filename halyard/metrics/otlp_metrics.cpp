#include "metrics/otlp_metrics.h"

#include <array>
#include <bit>
#include <charconv>
#include <string_view>

#include "encoding/json_output.h"
#include "encoding/otlp_json.h"
#include "encoding/otlp_protobuf.h"
#include "encoding/protobuf_output.h"
#include "encoding/span_encoder.h"
#include "encoding/tag_attributes.h"
#include "settings/version.h"

namespace halyard {

namespace {

// Field numbers of the OTLP metrics messages (opentelemetry-proto).
namespace field {
constexpr std::uint32_t kRequestResourceMetrics = 1;
constexpr std::uint32_t kResourceMetricsResource = 1, kResourceMetricsScopeMetrics = 2,
                        kResourceMetricsSchemaUrl = 3;
constexpr std::uint32_t kResourceAttributes = 1;
constexpr std::uint32_t kScopeMetricsScope = 1, kScopeMetricsMetrics = 2,
                        kScopeMetricsSchemaUrl = 3;
constexpr std::uint32_t kScopeName = 1, kScopeVersion = 2;
constexpr std::uint32_t kMetricName = 1, kMetricDescription = 2, kMetricUnit = 3, kMetricSum = 7,
                        kMetricHistogram = 9;
constexpr std::uint32_t kSumDataPoints = 1, kSumTemporality = 2, kSumMonotonic = 3;
constexpr std::uint32_t kHistogramDataPoints = 1, kHistogramTemporality = 2;
constexpr std::uint32_t kNumberStart = 2, kNumberTime = 3, kNumberAsInt = 6, kNumberAttributes = 7;
constexpr std::uint32_t kPointStart = 2, kPointTime = 3, kPointCount = 4, kPointSum = 5,
                        kPointBuckets = 6, kPointBounds = 7, kPointExemplars = 8,
                        kPointAttributes = 9, kPointMin = 11, kPointMax = 12;
constexpr std::uint32_t kExemplarTime = 2, kExemplarAsDouble = 3, kExemplarSpanId = 4,
                        kExemplarTraceId = 5;
}  // namespace field

using Out = ProtobufOutput;

template <std::size_t n>
std::string_view hex_of(const std::array<char, n>& id) {
  return {id.data(), id.size()};
}

// OTLP's AggregationTemporality.
int temporality_number(Temporality temporality) {
  return temporality == Temporality::kDelta ? 1 : 2;
}

// Up-down counters stay cumulative whatever the preference, as
// OpenTelemetry's delta and low-memory preferences have them.
Temporality effective(Temporality preferred, const Instrument& instrument) {
  return instrument.kind == InstrumentKind::kUpDownCounter ? Temporality::kCumulative : preferred;
}

AttributeView view_of(const MetricAttribute& attribute) {
  AttributeView view{{}, attribute.key, attribute.text};
  if (attribute.boolean) {
    view.type = ValueType::kBool;
    view.integer = 1;
  } else if (attribute.integer) {
    std::int64_t number = 0;
    const char* end = attribute.text.data() + attribute.text.size();
    if (std::from_chars(attribute.text.data(), end, number).ptr == end) {
      view.type = ValueType::kInt;
      view.integer = number;
    }
  }
  return view;
}

class ProtobufMetrics {
 public:
  ProtobufMetrics(Temporality temporality, std::int64_t now_micros)
      : out_(body_), temporality_(temporality), now_(unix_nanos(now_micros)) {}

  std::string encode(std::span<const ResourceMetrics> resources) {
    for (const ResourceMetrics& resource : resources) {
      const std::size_t request_field = out_.open(field::kRequestResourceMetrics);
      const std::size_t resource_field = out_.open(field::kResourceMetricsResource);
      for (const ResourceAttribute& attribute : resource.resource->attributes) {
        write_otlp_attribute(out_, field::kResourceAttributes, halyard::view_of(attribute),
                             key_text_, value_text_);
      }
      out_.close(resource_field);
      const std::size_t scope_metrics = out_.open(field::kResourceMetricsScopeMetrics);
      const std::size_t scope = out_.open(field::kScopeMetricsScope);
      text(field::kScopeName, "halyard");
      text(field::kScopeVersion, HALYARD_VERSION);
      out_.close(scope);
      for (const CollectedMetric& metric : resource.metrics) write_metric(metric);
      text(field::kScopeMetricsSchemaUrl, kSchemaUrl);
      out_.close(scope_metrics);
      text(field::kResourceMetricsSchemaUrl, kSchemaUrl);
      out_.close(request_field);
    }
    body_.resize(out_.length());
    return std::move(body_);
  }

 private:
  void text(std::uint32_t number, std::string_view value) {
    out_.ensure(16 + value.size());
    out_.bytes_field(number, value);
  }
  void number(std::uint32_t number, std::uint64_t value) {
    out_.ensure(16);
    out_.key(number, Out::kVarint);
    out_.varint(value);
  }
  void fixed(std::uint32_t number, std::uint64_t value) {
    out_.ensure(16);
    out_.key(number, Out::kFixed64);
    out_.fixed64(value);
  }
  void real(std::uint32_t number, double value) {
    fixed(number, std::bit_cast<std::uint64_t>(value));
  }

  void write_metric(const CollectedMetric& metric) {
    const Instrument& instrument = *metric.instrument;
    const std::size_t metric_field = out_.open(field::kScopeMetricsMetrics);
    text(field::kMetricName, instrument.name);
    text(field::kMetricDescription, instrument.description);
    text(field::kMetricUnit, instrument.unit);
    const bool sum = instrument.kind != InstrumentKind::kHistogram;
    const std::size_t data = out_.open(sum ? field::kMetricSum : field::kMetricHistogram);
    for (const MetricPoint& point : metric.points) {
      if (sum) {
        write_number_point(point);
      } else {
        write_histogram_point(point, instrument.boundaries);
      }
    }
    number(sum ? field::kSumTemporality : field::kHistogramTemporality,
           static_cast<std::uint64_t>(temporality_number(effective(temporality_, instrument))));
    if (instrument.kind == InstrumentKind::kCounter) number(field::kSumMonotonic, 1);
    out_.close(data);
    out_.close(metric_field);
  }

  void write_number_point(const MetricPoint& point) {
    const std::size_t at = out_.open(field::kSumDataPoints);
    fixed(field::kNumberStart, unix_nanos(point.start_micros));
    fixed(field::kNumberTime, now_);
    fixed(field::kNumberAsInt, point.count);
    for (const MetricAttribute& attribute : point.attributes) {
      write_otlp_attribute(out_, field::kNumberAttributes, view_of(attribute), key_text_,
                           value_text_);
    }
    out_.close(at);
  }

  void write_histogram_point(const MetricPoint& point, std::span<const double> bounds) {
    const std::size_t at = out_.open(field::kHistogramDataPoints);
    fixed(field::kPointStart, unix_nanos(point.start_micros));
    fixed(field::kPointTime, now_);
    fixed(field::kPointCount, point.count);
    real(field::kPointSum, point.sum);
    // Both repeated fields packed, as protobuf writes them.
    out_.ensure(16 + 8 * point.bucket_counts.size());
    out_.key(field::kPointBuckets, Out::kLengthDelimited);
    out_.varint(8 * point.bucket_counts.size());
    for (const std::uint64_t count : point.bucket_counts) out_.fixed64(count);
    if (!bounds.empty()) {
      out_.ensure(16 + 8 * bounds.size());
      out_.key(field::kPointBounds, Out::kLengthDelimited);
      out_.varint(8 * bounds.size());
      for (const double bound : bounds) out_.fixed64(std::bit_cast<std::uint64_t>(bound));
    }
    for (const Exemplar& exemplar : point.exemplars) {
      if (!exemplar.present) continue;
      const std::size_t exemplar_field = out_.open(field::kPointExemplars);
      fixed(field::kExemplarTime, unix_nanos(exemplar.micros));
      real(field::kExemplarAsDouble, exemplar.value);
      write_otlp_id(out_, field::kExemplarSpanId, hex_of(exemplar.span.span_id), 8);
      write_otlp_id(out_, field::kExemplarTraceId, hex_of(exemplar.span.trace_id), 16);
      out_.close(exemplar_field);
    }
    for (const MetricAttribute& attribute : point.attributes) {
      write_otlp_attribute(out_, field::kPointAttributes, view_of(attribute), key_text_,
                           value_text_);
    }
    if (point.count > 0) {
      real(field::kPointMin, point.min);
      real(field::kPointMax, point.max);
    }
    out_.close(at);
  }

  std::string body_;
  Out out_;
  Temporality temporality_;
  std::uint64_t now_;
  std::string key_text_;
  std::string value_text_;
};

class JsonMetrics {
 public:
  JsonMetrics(Temporality temporality, std::int64_t now_micros)
      : out_(body_), temporality_(temporality), now_(now_micros) {}

  std::string encode(std::span<const ResourceMetrics> resources) {
    put(R"({"resourceMetrics":[)");
    bool first_resource = true;
    for (const ResourceMetrics& resource : resources) {
      if (!first_resource) put(",");
      first_resource = false;
      put(R"({"resource":{"attributes":[)");
      bool first = true;
      for (const ResourceAttribute& attribute : resource.resource->attributes) {
        if (!first) put(",");
        first = false;
        write_otlp_attribute(out_, halyard::view_of(attribute));
      }
      put(R"(]},"scopeMetrics":[{"scope":{"name":"halyard","version":")" HALYARD_VERSION
          R"("},"metrics":[)");
      bool first_metric = true;
      for (const CollectedMetric& metric : resource.metrics) {
        if (!first_metric) put(",");
        first_metric = false;
        write_metric(metric);
      }
      put(R"(],"schemaUrl":")");
      put(kSchemaUrl);
      put(R"("}],"schemaUrl":")");
      put(kSchemaUrl);
      put(R"("})");
    }
    put("]}");
    return std::string(out_.view());
  }

 private:
  void put(std::string_view text) {
    out_.ensure(text.size());
    out_.put(text);
  }
  void decimal(std::int64_t value) {
    out_.ensure(24);
    out_.decimal(value);
  }
  void real(double value) {
    out_.ensure(32);
    out_.real(value);
  }
  void quoted(std::uint64_t value) {
    put("\"");
    decimal(static_cast<std::int64_t>(value));
    put("\"");
  }

  void write_metric(const CollectedMetric& metric) {
    const Instrument& instrument = *metric.instrument;
    put(R"({"name":)");
    out_.string(instrument.name);
    put(R"(,"description":)");
    out_.string(instrument.description);
    put(R"(,"unit":)");
    out_.string(instrument.unit);
    const bool counter = instrument.kind != InstrumentKind::kHistogram;
    put(counter ? R"(,"sum":{"dataPoints":[)" : R"(,"histogram":{"dataPoints":[)");
    bool first = true;
    for (const MetricPoint& point : metric.points) {
      if (!first) put(",");
      first = false;
      put(R"({"attributes":[)");
      bool first_attribute = true;
      for (const MetricAttribute& attribute : point.attributes) {
        if (!first_attribute) put(",");
        first_attribute = false;
        write_otlp_attribute(out_, view_of(attribute));
      }
      put(R"(],"startTimeUnixNano":)");
      write_otlp_nanos(out_, point.start_micros);
      put(R"(,"timeUnixNano":)");
      write_otlp_nanos(out_, now_);
      if (counter) {
        put(R"(,"asInt":)");
        quoted(point.count);
      } else {
        write_histogram_values(point, instrument.boundaries);
      }
      put("}");
    }
    put(R"(],"aggregationTemporality":)");
    decimal(temporality_number(effective(temporality_, instrument)));
    put(instrument.kind == InstrumentKind::kCounter ? R"(,"isMonotonic":true}})" : "}}");
  }

  void write_histogram_values(const MetricPoint& point, std::span<const double> bounds) {
    put(R"(,"count":)");
    quoted(point.count);
    put(R"(,"sum":)");
    real(point.sum);
    put(R"(,"bucketCounts":[)");
    for (std::size_t i = 0; i < point.bucket_counts.size(); ++i) {
      if (i > 0) put(",");
      quoted(point.bucket_counts[i]);
    }
    put(R"(],"explicitBounds":[)");
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      if (i > 0) put(",");
      real(bounds[i]);
    }
    put("]");
    bool listed = false;
    for (const Exemplar& exemplar : point.exemplars) {
      if (!exemplar.present) continue;
      put(listed ? "," : R"(,"exemplars":[)");
      listed = true;
      put(R"({"timeUnixNano":)");
      write_otlp_nanos(out_, exemplar.micros);
      put(R"(,"asDouble":)");
      real(exemplar.value);
      put(R"(,"spanId":")");
      put(hex_of(exemplar.span.span_id));
      put(R"(","traceId":")");
      put(hex_of(exemplar.span.trace_id));
      put(R"("})");
    }
    if (listed) put("]");
    if (point.count > 0) {
      put(R"(,"min":)");
      real(point.min);
      put(R"(,"max":)");
      real(point.max);
    }
  }

  std::string body_;
  JsonOutput out_;
  Temporality temporality_;
  std::int64_t now_;
};

}  // namespace

std::string encode_metrics(Encoding encoding, std::span<const ResourceMetrics> resources,
                           Temporality temporality, std::int64_t now_micros) {
  if (encoding == Encoding::kOtlpJson) {
    return JsonMetrics(temporality, now_micros).encode(resources);
  }
  return ProtobufMetrics(temporality, now_micros).encode(resources);
}

}  // namespace halyard
