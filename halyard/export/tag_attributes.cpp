#include "export/tag_attributes.h"

#include <nlohmann/json.hpp>

namespace halyard {

namespace {

using nlohmann::ordered_json;

void flatten(const ordered_json& value, const std::string& prefix, Attributes& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      flatten(it.value(), prefix.empty() ? it.key() : prefix + "." + it.key(), out);
    }
  } else if (value.is_string()) {
    out.emplace_back(prefix, value.get<std::string>());
  } else if (!value.is_null()) {
    out.emplace_back(prefix, value.dump());
  }
}

const std::string* find(const Attributes& attributes, const std::string& key) {
  for (const auto& [name, value] : attributes) {
    if (name == key) return &value;
  }
  return nullptr;
}

// The first of the keys that is present: the messaging tag format's key,
// then the native one.
const std::string* first_of(const Attributes& attributes,
                            std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const std::string* value = find(attributes, key)) return value;
  }
  return nullptr;
}

bool all_zero_hex(const std::string& hex) {
  return hex.find_first_not_of('0') == std::string::npos;
}

}  // namespace

SpanDetails span_details(const SpanData& span) {
  SpanDetails details;
  Attributes& a = details.attributes;
  if (!span.tags.empty()) {
    try {
      flatten(ordered_json::parse(span.tags), "", a);
    } catch (const nlohmann::json::exception&) {
      details.tags_readable = false;
    }
  }
  if (const std::string* error = first_of(a, {"error", "sdk.custom.tags.error"})) {
    details.error = *error;
  }

  Attributes derived;
  derived.emplace_back("messaging.system", "ibmmq");
  const std::string* operation =
      first_of(a, {"messaging.operation.name", "ibm-mq.operation"});
  const bool put = span.kind == 3;
  derived.emplace_back("messaging.operation.type", put ? "send" : "receive");
  if (operation != nullptr && find(a, "messaging.operation.name") == nullptr) {
    derived.emplace_back("messaging.operation.name", *operation);
  }
  if (const std::string* destination =
          first_of(a, {"messaging.destination.name", "ibm-mq.queue"});
      destination != nullptr && find(a, "messaging.destination.name") == nullptr) {
    derived.emplace_back("messaging.destination.name", *destination);
  }
  if (const std::string* message_id =
          first_of(a, {"messaging.ibmmq.mqmd.message_id", "sdk.custom.tags.MQMDMsgId"})) {
    derived.emplace_back("messaging.message.id", *message_id);
  }
  if (const std::string* correl_id = first_of(
          a, {"messaging.ibmmq.mqmd.correlation_id", "sdk.custom.tags.MQMDCorrelId"});
      correl_id != nullptr && !all_zero_hex(*correl_id)) {
    derived.emplace_back("messaging.message.conversation_id", *correl_id);
  }
  if (!span.endpoint_id.empty()) derived.emplace_back("halyard.endpoint.id", span.endpoint_id);
  if (!details.tags_readable) derived.emplace_back("halyard.tags", span.tags);

  // Derived attributes never replace what the exit said.
  for (auto& [key, value] : derived) {
    if (find(a, key) == nullptr) a.emplace_back(std::move(key), std::move(value));
  }
  return details;
}

}  // namespace halyard
