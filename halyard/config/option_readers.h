// How the text given for one option becomes its value. A reader either
// stores the value or leaves the target as it was and says why, in one line
// naming the key, the text and the value kept; the file and the variables
// share the readers, so that a value means the same wherever it is given.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "settings/options.h"

namespace halyard {

// A text from outside (a value, a key, a path) as a line repeats it: at
// most common::kEchoedBytes of it, and when cut, its size.
std::string echoed_value(std::string_view text);  // '...'
std::string echoed_name(std::string_view text);   // unquoted

// What a mistake in the settings that choose which destinations are
// traced leaves traced, from least to most strict. A mistake must never
// trace a destination more than the file meant: where the settings cannot
// say how much a destination was meant to be traced, it is traced less
// (load_options applies the strictest limit said).
enum class TracingLimit {
  kNone,
  kAtMostNormal,  // a normal pattern that cannot be used
  kAtMostQuiet,   // a quiet pattern that cannot be used
  kNothing,       // the off settings, or the file, cannot be used
};

// What every line of a limit of kNothing ends with.
inline constexpr const char* kNothingTraced =
    "nothing is traced until it is mended: every destination is off, so every message stays as "
    "it was put";

// What a re-read file that cannot be used leaves in place of
// kNothingTraced: at a start there are no earlier settings to keep, later
// there are.
inline constexpr const char* kSettingsKept = "the settings in use are kept until it is mended";
// error (a line Problems::refuse_tracing made) as a re-read says it.
std::string with_settings_kept(const std::string& error);

// Where what a reading could not use goes.
struct ProblemSinks {
  std::vector<std::string>& warnings;
  std::vector<std::string>& errors;
  TracingLimit& limit;
};

// Collects what the configuration could not use.
class Problems {
 public:
  // Lines only: for reading what cannot limit tracing (the variables).
  explicit Problems(std::vector<std::string>& lines) : lines_(lines) {}
  explicit Problems(ProblemSinks sinks)
      : lines_(sinks.warnings), errors_(&sinks.errors), limit_(&sinks.limit) {}

  void bad(const std::string& key, const std::string& text, const std::string& why,
           const std::string& used) {
    lines_.push_back("configuration " + key + ": " + echoed_value(text) + " " + why + "; using " +
                     used);
  }
  void note(const std::string& line) { lines_.push_back("configuration " + line); }

  // The file being read, which error lines name; empty after it.
  void reading(const std::string& file) { file_ = file; }
  // A mistake that leaves the settings unable to say which destinations
  // were switched off: one error line naming the file, the line (0: none
  // known) and what; then nothing is traced.
  void refuse_tracing(int line, const std::string& what);
  // A mistake that leaves some destinations' level unknown: traced at
  // most at limit (its line is said with note()).
  void limit_tracing(TracingLimit limit) {
    if (limit_ != nullptr && *limit_ < limit) *limit_ = limit;
  }

 private:
  std::vector<std::string>& lines_;
  std::vector<std::string>* errors_ = nullptr;
  TracingLimit* limit_ = nullptr;
  std::string file_;
};

// What was given for one option: an entry of the file or a variable.
class OptionValue {
 public:
  OptionValue(std::string key, const ConfigNode& node, Problems& problems)
      : key_(std::move(key)), node_(&node), problems_(problems) {}
  OptionValue(std::string key, std::string text, Problems& problems)
      : key_(std::move(key)), text_(std::move(text)), problems_(problems) {}

  // The file's key ("export.timeout_ms") or the variable's name.
  const std::string& key() const { return key_; }
  bool from_file() const { return node_ != nullptr; }
  // A variable's value, a scalar's text, or a list's texts joined by
  // commas; throws WrongShape for a mapping.
  std::string text() const;
  // A variable's value or a scalar's text; throws WrongShape for a list or
  // a mapping, where one text is all that makes sense.
  std::string scalar() const { return node_ == nullptr ? text_ : node_->scalar(); }
  // The file's value when it is a mapping; otherwise null, said once.
  const ConfigNode* mapping() const;
  // The file's value as it is; null for a variable.
  const ConfigNode* node() const { return node_; }
  // The file's list as trimmed texts, else the text's comma-separated items.
  std::vector<std::string> items() const;
  Problems& problems() const { return problems_; }
  void bad(const std::string& why, const std::string& used) const {
    problems_.bad(key_, text(), why, used);
  }
  // For a value whose replacement is known only once all are read.
  void ignored(const std::string& why) const {
    problems_.note(key_ + ": " + echoed_value(text()) + " " + why + "; ignored");
  }
  // The file's line of the value; 0 for a variable.
  int line() const { return node_ != nullptr ? node_->line : 0; }

 private:
  std::string key_;
  std::string text_;
  const ConfigNode* node_ = nullptr;
  Problems& problems_;
};

// The values an option may take. Options of one kind share a range, in
// the file and in the variables alike.
struct Range {
  long long min;
  long long max;
};
inline constexpr Range kSpanCount{1, 1000000};  // queue and batch sizes
inline constexpr Range kWaitMillis{0, 600000};  // timeouts and back-offs; 0: none
// The batch schedule (0: export as soon as a span is queued) and an
// export's deadline (0: none, as OpenTelemetry reads a timeout of 0).
inline constexpr Range kPeriodMillis{0, 3600000};
inline constexpr Range kFileBytes{4096, 1LL << 40};   // what a file may grow to
inline constexpr Range kRequestBytes{0, 1LL << 30};   // what a batch's request reaches; 0: any
inline constexpr Range kAttempts{1, 100};             // tries of one export
inline constexpr Range kServices{0, 100000};          // services one process exports
inline constexpr Range kLimit{0, 2147483647};         // OpenTelemetry's limits
inline constexpr Range kIntervalMillis{1, 86400000};  // between metric exports
inline constexpr Range kMetricSets{1, 100000};        // attribute sets a metric keeps

std::string trim(const std::string& text);
// A comma-separated list, each item trimmed, empty ones left out.
std::vector<std::string> comma_list(const std::string& text);

void read_integer(const OptionValue& v, long long& target, Range range);
void read_integer(const OptionValue& v, std::size_t& target, Range range);
void read_integer(const OptionValue& v, int& target, Range range);
void read_millis(const OptionValue& v, std::chrono::milliseconds& target, Range range);
void read_bool(const OptionValue& v, bool& target);
// OpenTelemetry's booleans: "true" in any case is true, anything else
// false (said when it is not "false").
void read_otel_bool(const OptionValue& v, bool& target);
// The file's booleans take yes and no as YAML does; a variable is
// OpenTelemetry's, true or false.
void read_switch(const OptionValue& v, bool& target);
void read_ratio(const OptionValue& v, double& target);

void read_log_level(const OptionValue& v, int& target);
// The level of every destination no pattern names. One that cannot be
// read may have meant off: nothing is traced (Problems::refuse_tracing).
void read_default_trace_level(const OptionValue& v, int& target);
void read_span_format(const OptionValue& v, int& target);
void read_sampler(const OptionValue& v, SamplerKind& target);
void read_compression(const OptionValue& v, Compression& target);
void read_protocol(const OptionValue& v, Protocol& target);
void read_receive_kind(const OptionValue& v, ReceiveSpanKind& target);
// "otlp", "console", "none", or a list of them.
void read_exporters(const OptionValue& v, bool& otlp, bool& console);
// cumulative, delta, or lowmemory (delta for every metric halyard has:
// all are counters and histograms of measurements).
void read_temporality(const OptionValue& v, Temporality& target);
void read_dynamic_queues(const OptionValue& v, ExportOptions& target);
// An endpoint as given (empty: none): an http:// or https:// URL, or for
// gRPC host:port without a scheme; false when it has another scheme. Which
// kind it is decides how it is used once the protocol is known. A refused
// one is ignored, as if not given: what is used instead depends on what
// else is set, and the start's "spans go to" line says it.
bool read_endpoint(const OptionValue& v, std::string& target);
bool http_url(const std::string& url);

// "key=value,key=value" with percent-encoded values (W3C baggage style),
// as OTEL_EXPORTER_OTLP_HEADERS gives them. Values are secrets: problems
// never repeat the text.
void read_headers(const OptionValue& v, std::map<std::string, std::string>& target);
// "key=value,..." with percent-encoded keys and values, as
// OTEL_RESOURCE_ATTRIBUTES gives them. As the OpenTelemetry SDKs do, one
// malformed entry discards the whole variable, with one line: a half-read
// value would put wrong attributes on every span.
void read_resource_attributes(const OptionValue& v, std::map<std::string, std::string>& target);
// A mapping of names to texts, each stored under its name (trimmed, when
// asked).
void read_text_mapping(const OptionValue& v, std::map<std::string, std::string>& target,
                       bool trimmed = false);

}  // namespace halyard
