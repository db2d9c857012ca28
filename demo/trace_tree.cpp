// Prints the traces of OTLP JSON lines files as trees: for each trace its
// id, then every span with its name, kind, service, destination and
// duration, children under their parents.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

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

std::vector<Span> read_spans(const std::string& path) {
  std::vector<Span> spans;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const json request = json::parse(line, nullptr, false);
    if (request.is_discarded()) continue;
    for (const auto& resource_spans : request.value("resourceSpans", json::array())) {
      const std::string service =
          attribute(resource_spans["resource"].value("attributes", json::array()), "service.name");
      for (const auto& scope : resource_spans.value("scopeSpans", json::array())) {
        for (const auto& s : scope.value("spans", json::array())) {
          Span span;
          span.trace_id = s.value("traceId", "");
          span.span_id = s.value("spanId", "");
          span.parent_id = s.value("parentSpanId", "");
          span.name = s.value("name", "");
          const int kind = s.value("kind", 0);
          span.kind = kind == 4 ? "producer" : kind == 5 ? "consumer" : kind == 3 ? "client" : "span";
          span.service = service;
          span.destination = attribute(s.value("attributes", json::array()),
                                       "messaging.destination.name");
          span.start = std::stoll(s.value("startTimeUnixNano", "0"));
          span.end = std::stoll(s.value("endTimeUnixNano", "0"));
          span.error = s.contains("status") && s["status"].value("code", 0) == 2;
          spans.push_back(span);
        }
      }
    }
  }
  return spans;
}

void print(const Span& span, const std::map<std::string, std::vector<const Span*>>& children,
           const std::string& indent, bool last, bool root) {
  const std::string branch = root ? "" : (last ? "`- " : "|- ");
  char line[512];
  std::snprintf(line, sizeof line, "%-40s %-8s  %-16s %-28s %8.1f ms%s",
                (indent + branch + span.name).c_str(), span.kind.c_str(), span.service.c_str(),
                span.destination.c_str(), static_cast<double>(span.end - span.start) / 1e6,
                span.error ? "  ERROR" : "");
  std::cout << "  " << line << "\n";
  const auto found = children.find(span.span_id);
  if (found == children.end()) return;
  const std::string next = root ? "" : indent + (last ? "   " : "|  ");
  for (std::size_t i = 0; i < found->second.size(); ++i) {
    print(*found->second[i], children, next, i + 1 == found->second.size(), false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <otlp json lines file>...\n";
    return 2;
  }
  std::vector<Span> spans;
  for (int i = 1; i < argc; ++i) {
    auto more = read_spans(argv[i]);
    spans.insert(spans.end(), more.begin(), more.end());
  }
  std::map<std::string, std::vector<const Span*>> by_trace;
  for (const auto& span : spans) by_trace[span.trace_id].push_back(&span);
  std::vector<std::pair<long long, std::string>> order;
  for (auto& [trace, members] : by_trace) {
    std::sort(members.begin(), members.end(),
              [](const Span* a, const Span* b) { return a->start < b->start; });
    order.emplace_back(members.front()->start, trace);
  }
  std::sort(order.begin(), order.end());

  std::cout << spans.size() << " spans in " << by_trace.size() << " traces\n";
  for (const auto& [start, trace] : order) {
    const auto& members = by_trace[trace];
    std::map<std::string, std::vector<const Span*>> children;
    std::map<std::string, bool> present;
    for (const Span* span : members) present[span->span_id] = true;
    std::vector<const Span*> roots;
    for (const Span* span : members) {
      if (!span->parent_id.empty() && present.count(span->parent_id) != 0) {
        children[span->parent_id].push_back(span);
      } else {
        roots.push_back(span);
      }
    }
    std::cout << "\ntrace " << trace << "\n";
    for (const Span* root : roots) {
      if (!root->parent_id.empty()) {
        std::cout << "  (continues span " << root->parent_id << " from outside MQ)\n";
      }
      print(*root, children, "", true, true);
    }
  }
  return 0;
}
