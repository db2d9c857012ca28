#include "config/option_readers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "config/dynamic_queue_templates.h"
#include "text/echoed_text.h"
#include "text/percent_text.h"

namespace halyard {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<long long> parse_integer(const std::string& text) {
  const std::string t = trim(text);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(t.c_str(), &end);
  if (errno != 0 || end != t.c_str() + t.size()) return std::nullopt;
  return value;
}

std::optional<bool> parse_bool(const std::string& text) {
  const std::string t = lower(trim(text));
  if (t == "true" || t == "yes" || t == "on" || t == "1") return true;
  if (t == "false" || t == "no" || t == "off" || t == "0") return false;
  return std::nullopt;
}

// A comma-separated list's items, trimmed, empty ones kept, so that a
// problem can name the entry by its place.
std::vector<std::string> comma_entries(const std::string& text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    entries.push_back(trim(text.substr(start, end - start)));
    start = end + 1;
  }
  return entries;
}

// Stores the text's value in choices (keys in lower case); else says what
// it should have been, the target kept, and answers false.
template <typename T>
bool read_choice(const OptionValue& v, const std::map<std::string, T>& choices, T& target,
                 const std::string& expected, const std::string& used) {
  const auto it = choices.find(lower(trim(v.text())));
  if (it == choices.end()) {
    v.bad(expected, used);
    return false;
  }
  target = it->second;
  return true;
}

}  // namespace

std::string echoed_name(std::string_view text) {
  std::string out(common::echoed_start(text));
  if (common::echo_is_cut(text)) out += "... (cut, " + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string echoed_value(std::string_view text) {
  std::string out = "'" + std::string(common::echoed_start(text));
  if (common::echo_is_cut(text))
    return out + "...' (cut, " + std::to_string(text.size()) + " bytes)";
  return out + "'";
}

void Problems::refuse_tracing(int line, const std::string& what) {
  std::string where = "configuration ";
  if (!file_.empty()) {
    where +=
        "file " + echoed_name(file_) + (line > 0 ? ", line " + std::to_string(line) : "") + ": ";
  }
  (errors_ != nullptr ? *errors_ : lines_).push_back(where + what + "; " + kNothingTraced);
  limit_tracing(TracingLimit::kNothing);
}

std::string with_settings_kept(const std::string& error) {
  const std::string ending = std::string("; ") + kNothingTraced;
  if (!error.ends_with(ending)) return error + "; " + kSettingsKept;
  return error.substr(0, error.size() - ending.size()) + "; " + kSettingsKept;
}

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> comma_list(const std::string& text) {
  std::vector<std::string> items = comma_entries(text);
  std::erase_if(items, [](const std::string& item) { return item.empty(); });
  return items;
}

std::string OptionValue::text() const {
  if (node_ == nullptr) return text_;
  if (node_->is_list()) {
    std::string joined;
    for (const auto& item : node_->items) {
      if (!joined.empty()) joined += ',';
      joined += item.scalar();
    }
    return joined;
  }
  return node_->scalar();
}

const ConfigNode* OptionValue::mapping() const {
  if (node_ != nullptr && node_->is_map()) return node_;
  problems_.note(key_ + ": is not a mapping; ignored");
  return nullptr;
}

std::vector<std::string> OptionValue::items() const {
  if (node_ == nullptr || !node_->is_list()) return comma_list(text());
  std::vector<std::string> texts;
  for (const auto& item : node_->items) texts.push_back(trim(item.scalar()));
  return texts;
}

void read_integer(const OptionValue& v, long long& target, Range range) {
  const auto value = parse_integer(v.text());
  if (!value || *value < range.min || *value > range.max) {
    v.bad("is not a whole number from " + std::to_string(range.min) + " to " +
              std::to_string(range.max),
          std::to_string(target));
    return;
  }
  target = *value;
}

void read_integer(const OptionValue& v, std::size_t& target, Range range) {
  long long value = static_cast<long long>(target);
  read_integer(v, value, range);
  target = static_cast<std::size_t>(value);
}

void read_integer(const OptionValue& v, int& target, Range range) {
  long long value = target;
  read_integer(v, value, range);
  target = static_cast<int>(value);
}

void read_millis(const OptionValue& v, std::chrono::milliseconds& target, Range range) {
  long long value = target.count();
  read_integer(v, value, range);
  target = std::chrono::milliseconds(value);
}

void read_bool(const OptionValue& v, bool& target) {
  const auto value = parse_bool(v.text());
  if (!value) {
    v.bad("is not true or false", target ? "true" : "false");
    return;
  }
  target = *value;
}

void read_otel_bool(const OptionValue& v, bool& target) {
  const std::string t = lower(trim(v.text()));
  target = t == "true";
  if (t != "true" && t != "false") v.bad("is not true or false", "false");
}

void read_switch(const OptionValue& v, bool& target) {
  v.from_file() ? read_bool(v, target) : read_otel_bool(v, target);
}

void read_ratio(const OptionValue& v, double& target) {
  const auto value = parse_double(v.text());
  if (!value || *value < 0.0 || *value > 1.0) {
    v.bad("is not a ratio from 0 to 1", std::to_string(target));
    return;
  }
  target = *value;
}

void read_log_level(const OptionValue& v, int& target) {
  static const std::map<std::string, int> kLevels = {{"debug", 0},   {"info", 1},  {"warn", 2},
                                                     {"warning", 2}, {"error", 3}, {"0", 0},
                                                     {"1", 1},       {"2", 2},     {"3", 3}};
  read_choice(v, kLevels, target, "is not debug, info, warn or error", std::to_string(target));
}

namespace {

const std::map<std::string, int>& trace_levels() {
  static const std::map<std::string, int> kLevels = {
      {"off", kTraceLevelOff},     {"quiet", kTraceLevelQuiet}, {"normal", kTraceLevelNormal},
      {"debug", kTraceLevelDebug}, {"11", kTraceLevelOff},      {"2", kTraceLevelQuiet},
      {"3", kTraceLevelNormal},    {"6", kTraceLevelDebug},     {"1", kTraceLevelUntraced}};
  return kLevels;
}

}  // namespace

void read_default_trace_level(const OptionValue& v, int& target) {
  std::string text;
  try {
    text = v.scalar();
  } catch (const WrongShape&) {
    v.problems().refuse_tracing(v.line(), v.key() +
                                              ": is not one level, so the level it meant "
                                              "cannot be told");
    return;
  }
  const auto it = trace_levels().find(lower(trim(text)));
  if (it == trace_levels().end()) {
    v.problems().refuse_tracing(v.line(), v.key() + ": " + echoed_value(text) +
                                              " is not off, quiet, normal or debug, so the level "
                                              "it meant cannot be told");
    return;
  }
  target = it->second;
}

void read_span_format(const OptionValue& v, int& target) {
  static const std::map<std::string, int> kFormats = {
      {"1", 1}, {"native", 1}, {"2", 2}, {"messaging", 2}};
  read_choice(v, kFormats, target, "is not 1 (native) or 2 (messaging)", std::to_string(target));
}

void read_sampler(const OptionValue& v, SamplerKind& target) {
  static const std::map<std::string, SamplerKind> kSamplers = {
      {"always_on", SamplerKind::kAlwaysOn},
      {"always_off", SamplerKind::kAlwaysOff},
      {"traceidratio", SamplerKind::kTraceIdRatio},
      {"parentbased_always_on", SamplerKind::kParentBasedAlwaysOn},
      {"parentbased_always_off", SamplerKind::kParentBasedAlwaysOff},
      {"parentbased_traceidratio", SamplerKind::kParentBasedTraceIdRatio}};
  if (!read_choice(v, kSamplers, target, "is not a known sampler", "parentbased_always_on")) {
    target = SamplerKind::kParentBasedAlwaysOn;
  }
}

void read_compression(const OptionValue& v, Compression& target) {
  static const std::map<std::string, Compression> kCompressions = {
      {"gzip", Compression::kGzip}, {"none", Compression::kNone}, {"", Compression::kNone}};
  read_choice(v, kCompressions, target, "is not gzip or none",
              target == Compression::kGzip ? "gzip" : "none");
}

void read_protocol(const OptionValue& v, Protocol& target) {
  static const std::map<std::string, Protocol> kProtocols = {
      {"http/protobuf", Protocol::kHttpProtobuf},
      {"http/json", Protocol::kHttpJson},
#ifndef _WIN32
      {"grpc", Protocol::kGrpc},
#endif
  };
#ifdef _WIN32
  if (lower(trim(v.text())) == "grpc") {
    // gRPC says how a call ended in HTTP/2 trailers, which WinHTTP gives
    // only on recent Windows versions, and no test under Wine, where this
    // build is tested, could show it working. Collectors take the same
    // spans over OTLP/HTTP.
    v.bad(
        "asks for gRPC, which halyard does not speak on Windows: give the endpoint of the "
        "collector's OTLP/HTTP receiver (port 4318 by default)",
        "http/protobuf");
    target = Protocol::kHttpProtobuf;
    return;
  }
#endif
  read_choice(v, kProtocols, target, "is not http/protobuf, http/json or grpc",
              target == Protocol::kHttpJson ? "http/json"
              : target == Protocol::kGrpc   ? "grpc"
                                            : "http/protobuf");
}

void read_receive_kind(const OptionValue& v, ReceiveSpanKind& target) {
  static const std::map<std::string, ReceiveSpanKind> kKinds = {
      {"client", ReceiveSpanKind::kClient}, {"consumer", ReceiveSpanKind::kConsumer}};
  read_choice(v, kKinds, target, "is not client or consumer",
              target == ReceiveSpanKind::kConsumer ? "consumer" : "client");
}

void read_temporality(const OptionValue& v, Temporality& target) {
  static const std::map<std::string, Temporality> kTemporalities = {
      {"cumulative", Temporality::kCumulative},
      {"delta", Temporality::kDelta},
      {"lowmemory", Temporality::kDelta}};
  read_choice(v, kTemporalities, target, "is not cumulative, delta or lowmemory",
              target == Temporality::kDelta ? "delta" : "cumulative");
}

void read_exporters(const OptionValue& v, bool& target_otlp, bool& target_console) {
  bool otlp = false;
  bool console = false;
  bool any = false;
  std::vector<std::string> unknown;
  for (const std::string& item : comma_list(v.text())) {
    const std::string name = lower(item);
    if (name == "otlp") {
      otlp = any = true;
    } else if (name == "console" || name == "logging") {
      console = any = true;
    } else if (name == "none") {
      any = true;
    } else {
      unknown.push_back(name);
    }
  }
  if (!any) {
    v.bad("names no exporter halyard has (otlp, console, none)", "otlp");
    otlp = true;
  } else {
    for (const std::string& name : unknown) {
      v.problems().bad(v.key(), name, "is not an exporter halyard has (otlp, console, none)",
                       "the others");
    }
  }
  target_otlp = otlp;
  target_console = console;
}

void read_dynamic_queues(const OptionValue& v, ExportOptions& target) {
  DynamicQueueTemplates read = read_dynamic_queue_templates(v.key(), v.items());
  for (const std::string& line : read.problems) v.problems().note(line);
  target.dynamic_queues = std::move(read.templates);
}

bool http_url(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

bool read_endpoint(const OptionValue& v, std::string& target) {
  const std::string t = trim(v.text());
  if (t.find("://") != std::string::npos && !http_url(t)) {
    v.ignored("is not an http:// or https:// URL");
    return false;
  }
  target = t;
  return true;
}

void read_headers(const OptionValue& v, std::map<std::string, std::string>& target) {
  int entry = 0;
  for (const std::string& item : comma_entries(v.text())) {
    ++entry;
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0) {
      v.problems().note(v.key() + ": entry " + std::to_string(entry) +
                        " has no name=value; ignored");
    } else {
      target[trim(*percent_decode(item.substr(0, equals), true))] =
          trim(*percent_decode(item.substr(equals + 1), true));
    }
  }
}

void read_resource_attributes(const OptionValue& v, std::map<std::string, std::string>& target) {
  std::map<std::string, std::string> read;
  int entry = 0;
  for (const std::string& item : comma_entries(v.text())) {
    ++entry;
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    std::optional<std::string> name;
    std::optional<std::string> value;
    std::string why;
    if (equals == std::string::npos) {
      why = "has no '='";
    } else if (!(name = percent_decode(trim(item.substr(0, equals)), false)) ||
               !(value = percent_decode(trim(item.substr(equals + 1)), false))) {
      why = "has a '%' that starts no percent escape (%XX)";
    } else if (name->empty()) {
      why = "has no name";
    } else {
      read[*name] = *value;
      continue;
    }
    v.problems().note(v.key() + ": entry " + std::to_string(entry) + " (" + echoed_value(item) +
                      ") " + why + "; the whole variable is discarded");
    return;
  }
  for (auto& [name, value] : read) target[name] = std::move(value);
}

void read_text_mapping(const OptionValue& v, std::map<std::string, std::string>& target,
                       bool trimmed) {
  const ConfigNode* mapping = v.mapping();
  if (mapping == nullptr) return;
  for (const auto& [name, text] : mapping->entries) {
    target[name] = trimmed ? trim(text.scalar()) : text.scalar();
  }
}

}  // namespace halyard
