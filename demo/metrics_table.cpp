// Prints, from OTLP JSON lines files of metrics (what halyard writes
// without an endpoint), one line per destination: messages sent and
// consumed, the mean put and MQGET durations, the mean and worst time in
// queue, and redeliveries. Each process's last request holds its cumulative totals;
// the table sums them over the processes.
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
    "usage: metrics_table <otlp json lines file>...\n"
    "Prints halyard's MQ metrics per destination from OTLP JSON lines files.\n";

struct Row {
  std::uint64_t sent = 0, consumed = 0, redelivered = 0, puts = 0, gets = 0, waits = 0,
                clocks_apart = 0;
  double put_seconds = 0, get_seconds = 0, wait_seconds = 0, worst_wait = 0;
};

std::string text_attribute(const json& attributes, const std::string& key) {
  for (const auto& a : attributes) {
    if (a.value("key", "") == key) return a["value"].value("stringValue", "");
  }
  return {};
}

std::uint64_t number(const json& value) {
  return value.is_string() ? std::stoull(value.get<std::string>()) : value.get<std::uint64_t>();
}

// The destination as the metric names it: its name, else its template.
std::string destination_of(const json& point) {
  const json& attributes = point.value("attributes", json::array());
  std::string name = text_attribute(attributes, "messaging.destination.name");
  if (name.empty()) name = text_attribute(attributes, "messaging.destination.template");
  return name.empty() ? "(none)" : name;
}

void add(const json& metric, std::map<std::string, Row>& rows) {
  const std::string name = metric.value("name", "");
  // The MQ metrics; halyard's own health is about no destination.
  if (!name.starts_with("messaging.") && !name.starts_with("halyard.mq.")) return;
  const bool sum = metric.contains("sum");
  const json& points = metric[sum ? "sum" : "histogram"].value("dataPoints", json::array());
  for (const auto& point : points) {
    Row& row = rows[destination_of(point)];
    if (name == "messaging.client.sent.messages") row.sent += number(point["asInt"]);
    if (name == "messaging.client.consumed.messages") row.consumed += number(point["asInt"]);
    if (name == "halyard.mq.redeliveries") row.redelivered += number(point["asInt"]);
    if (name == "halyard.mq.time_in_queue.negative") row.clocks_apart += number(point["asInt"]);
    // The calls that put a message, and MQGET's own (its wait included).
    if (name == "messaging.client.operation.duration") {
      const std::string type =
          text_attribute(point.value("attributes", json::array()), "messaging.operation.type");
      const bool get = type == "receive";
      (get ? row.gets : row.puts) += number(point["count"]);
      (get ? row.get_seconds : row.put_seconds) += point.value("sum", 0.0);
    }
    if (name == "halyard.mq.time_in_queue") {
      row.waits += number(point["count"]);
      row.wait_seconds += point.value("sum", 0.0);
      row.worst_wait = std::max(row.worst_wait, point.value("max", 0.0));
    }
  }
}

std::string millis(double seconds, std::uint64_t count) {
  if (count == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds / static_cast<double>(count) * 1e3);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  // Each resource's (process's or client's) last request.
  std::map<std::string, json> latest;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i]);
    if (!in) {
      std::cerr << "metrics_table: cannot read " << argv[i] << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    for (std::string line; std::getline(in, line);) {
      const json request = json::parse(line, nullptr, false);
      if (request.is_discarded()) continue;
      for (const auto& resource : request.value("resourceMetrics", json::array())) {
        latest[resource["resource"].dump()] = resource;
      }
    }
  }
  std::map<std::string, Row> rows;
  for (const auto& [key, resource] : latest) {
    for (const auto& scope : resource.value("scopeMetrics", json::array())) {
      for (const auto& metric : scope.value("metrics", json::array())) add(metric, rows);
    }
  }
  std::size_t width = 11;
  for (const auto& [destination, row] : rows) width = std::max(width, destination.size());
  std::printf("%-*s %6s %9s %9s %9s %14s %17s %12s\n", static_cast<int>(width), "destination",
              "sent", "consumed", "put (ms)", "get (ms)", "in queue (ms)", "worst queued (ms)",
              "redelivered");
  for (const auto& [destination, row] : rows) {
    char worst[32] = "-";
    if (row.waits > 0) std::snprintf(worst, sizeof worst, "%.1f", row.worst_wait * 1e3);
    std::printf(
        "%-*s %6llu %9llu %9s %9s %14s %17s %12llu%s\n", static_cast<int>(width),
        destination.c_str(), static_cast<unsigned long long>(row.sent),
        static_cast<unsigned long long>(row.consumed), millis(row.put_seconds, row.puts).c_str(),
        millis(row.get_seconds, row.gets).c_str(), millis(row.wait_seconds, row.waits).c_str(),
        worst, static_cast<unsigned long long>(row.redelivered),
        row.clocks_apart > 0 ? "  (clocks apart for some)" : "");
  }
  return 0;
}
