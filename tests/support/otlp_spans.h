// Reading what a test's OTLP receiver got, in either encoding.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "otlp_attributes.h"
#include "otlp_protobuf_json.h"
#include "otlp_receiver.h"

namespace testsupport {

// A request's body in its OTLP/JSON shape.
inline nlohmann::json request_json(const ReceivedRequest& request) {
  if (request.content_type == "application/x-protobuf") return otlp_protobuf_to_json(request.body);
  return nlohmann::json::parse(request.body);
}

// Every span of every traces request (metrics requests left aside), and
// the resource of the last.
inline std::vector<nlohmann::json> spans_of(const std::vector<ReceivedRequest>& requests,
                                            nlohmann::json* resource = nullptr) {
  std::vector<nlohmann::json> spans;
  for (const auto& request : requests) {
    if (request.path == "/v1/metrics") continue;
    const nlohmann::json body = request_json(request);
    for (const auto& resource_spans : body["resourceSpans"]) {
      if (resource != nullptr) *resource = resource_spans["resource"];
      for (const auto& scope : resource_spans["scopeSpans"]) {
        for (const auto& span : scope["spans"]) spans.push_back(span);
      }
    }
  }
  return spans;
}

// Each resource's attributes (as texts) and its spans, over every request:
// one entry a ResourceSpans.
struct ResourceSpansSeen {
  std::map<std::string, std::string> resource;
  std::vector<nlohmann::json> spans;
};
inline std::vector<ResourceSpansSeen> resource_spans_of(
    const std::vector<ReceivedRequest>& requests) {
  std::vector<ResourceSpansSeen> seen;
  for (const auto& request : requests) {
    if (request.path == "/v1/metrics") continue;
    const nlohmann::json body = request_json(request);
    for (const auto& resource_spans : body["resourceSpans"]) {
      ResourceSpansSeen entry;
      entry.resource = attribute_texts(resource_spans["resource"]["attributes"]);
      for (const auto& scope : resource_spans["scopeSpans"]) {
        for (const auto& span : scope["spans"]) entry.spans.push_back(span);
      }
      seen.push_back(std::move(entry));
    }
  }
  return seen;
}

// Spans in every request the receiver got.
inline std::size_t span_count(const OtlpReceiver& receiver) {
  return spans_of(receiver.requests()).size();
}

}  // namespace testsupport
