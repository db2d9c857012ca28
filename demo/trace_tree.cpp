// Prints the traces of OTLP JSON lines files as trees: for each trace its
// id, then every span with its name, kind, service, destination and
// duration (a get's from its message's put), children under their
// parents; first how many spans each service has.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr char kUsage[] =
    "usage: trace_tree <otlp json lines file>...\n"
    "Prints the spans of OTLP JSON lines files (what halyard writes without an\n"
    "endpoint, and an OpenTelemetry Collector's file exporter) as trace trees.\n";

struct Span {
  std::string trace_id, span_id, parent_id, name, kind, service, destination;
  long long start = 0, end = 0;
  bool error = false;
};

std::string attribute(const json& attributes, const std::string& key) {
  for (const auto& a : attributes) {
    if (a.value("key", "") == key) return a["value"].value("stringValue", "");
  }
  return {};
}

long long nanos(const json& span, const char* key) {
  const json& value = span.value(key, json("0"));
  if (value.is_number_integer()) return value.get<long long>();
  if (!value.is_string()) return 0;
  try {
    return std::stoll(value.get<std::string>());
  } catch (const std::exception&) {
    return 0;
  }
}

// The spans of one file; false when it cannot be read. Lines that are not
// OTLP JSON are counted in skipped.
bool read_spans(const std::string& path, std::vector<Span>& spans, std::size_t& skipped) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("resourceSpans")) {
      ++skipped;
      continue;
    }
    for (const auto& resource_spans : request.value("resourceSpans", json::array())) {
      const json resource = resource_spans.value("resource", json::object());
      const std::string service =
          attribute(resource.value("attributes", json::array()), "service.name");
      for (const auto& scope : resource_spans.value("scopeSpans", json::array())) {
        for (const auto& s : scope.value("spans", json::array())) {
          Span span;
          span.trace_id = s.value("traceId", "");
          span.span_id = s.value("spanId", "");
          span.parent_id = s.value("parentSpanId", "");
          span.name = s.value("name", "");
          const int kind = s.value("kind", 0);
          span.kind = kind == 4   ? "producer"
                      : kind == 5 ? "consumer"
                      : kind == 3 ? "client"
                                  : "span";
          span.service = service;
          span.destination =
              attribute(s.value("attributes", json::array()), "messaging.destination.name");
          span.start = nanos(s, "startTimeUnixNano");
          span.end = nanos(s, "endTimeUnixNano");
          span.error = s.contains("status") && s["status"].value("code", 0) == 2;
          spans.push_back(span);
        }
      }
    }
  }
  return !in.bad();
}

std::string count_of(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Each span's line: its tree position and name, then columns as wide as
// their longest entry.
struct Columns {
  std::size_t name = 0, service = 0, destination = 0;
};

struct Tree {
  std::map<std::string, std::vector<const Span*>> children;
  std::vector<std::pair<std::string, const Span*>> lines;  // prefix and span

  void walk(const Span& span, const std::string& indent, bool last, bool root) {
    lines.emplace_back(root ? "" : indent + (last ? "`- " : "|- "), &span);
    const auto found = children.find(span.span_id);
    if (found == children.end()) return;
    const std::string next = root ? "" : indent + (last ? "   " : "|  ");
    for (std::size_t i = 0; i < found->second.size(); ++i) {
      walk(*found->second[i], next, i + 1 == found->second.size(), false);
    }
  }
};

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    paths.push_back(arg);
  }
  std::vector<Span> spans;
  for (const auto& path : paths) {
    std::size_t skipped = 0;
    if (!read_spans(path, spans, skipped)) {
      std::cerr << "trace_tree: cannot read " << path << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    if (skipped > 0) {
      std::cerr << "trace_tree: " << path << ": " << count_of(skipped, "line is", "lines are")
                << " not OTLP JSON; left out\n";
    }
  }

  std::map<std::string, std::vector<const Span*>> by_trace;
  std::map<std::string, std::size_t> by_service;
  for (const auto& span : spans) {
    by_trace[span.trace_id].push_back(&span);
    ++by_service[span.service.empty() ? "(no service)" : span.service];
  }
  std::vector<std::pair<long long, std::string>> order;
  for (auto& [trace, members] : by_trace) {
    std::sort(members.begin(), members.end(),
              [](const Span* a, const Span* b) { return a->start < b->start; });
    order.emplace_back(members.front()->start, trace);
  }
  std::sort(order.begin(), order.end());

  std::cout << count_of(spans.size(), "span", "spans") << " in "
            << count_of(by_trace.size(), "trace", "traces") << "\n";
  for (const auto& [service, n] : by_service) {
    std::cout << "  " << service << ": " << count_of(n, "span", "spans") << "\n";
  }
  std::cout << "A get span lasts from its message's put to the get (\"from put\"): the time\n"
               "the message spent in MQ. How long MQGET itself took is in the metrics\n"
               "(messaging.client.operation.duration).\n";

  std::vector<std::pair<std::string, Tree>> trees;
  Columns widths;
  for (const auto& [start, trace] : order) {
    const auto& members = by_trace[trace];
    Tree tree;
    std::map<std::string, bool> present;
    for (const Span* span : members) present[span->span_id] = true;
    std::vector<const Span*> roots;
    for (const Span* span : members) {
      if (!span->parent_id.empty() && present.count(span->parent_id) != 0) {
        tree.children[span->parent_id].push_back(span);
      } else {
        roots.push_back(span);
      }
    }
    for (const Span* root : roots) tree.walk(*root, "", true, true);
    for (const auto& [prefix, span] : tree.lines) {
      widths.name = std::max(widths.name, prefix.size() + span->name.size());
      widths.service = std::max(widths.service, span->service.size());
      widths.destination = std::max(widths.destination, span->destination.size());
    }
    trees.emplace_back(trace, std::move(tree));
  }
  for (const auto& [trace, tree] : trees) {
    std::cout << "\ntrace " << trace << "\n";
    for (const auto& [prefix, span] : tree.lines) {
      if (prefix.empty() && !span->parent_id.empty()) {
        std::cout << "  (continues span " << span->parent_id << " from outside MQ)\n";
      }
      char duration[48];
      const bool from_put = span->name.rfind("GET ", 0) == 0;
      std::snprintf(duration, sizeof duration, "%8.1f ms%s",
                    static_cast<double>(span->end - span->start) / 1e6,
                    from_put ? " from put" : "");
      std::cout << "  " << padded(prefix + span->name, widths.name) << "  " << padded(span->kind, 8)
                << "  " << padded(span->service, widths.service) << "  "
                << padded(span->destination, widths.destination) << "  " << duration
                << (span->error ? "  ERROR" : "") << "\n";
    }
  }
  return 0;
}
