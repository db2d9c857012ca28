#include "property_names.h"

#include <array>
#include <cctype>

#include "mq/mq_constants.h"

namespace mqsim {

namespace {

bool identifier_start(unsigned char c) {
  return std::isalpha(c) != 0 || c == '_' || c == '$' || c >= 0x80;
}

bool identifier_part(unsigned char c) { return identifier_start(c) || std::isdigit(c) != 0; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Message selectors would read these as keywords.
constexpr std::array<std::string_view, 11> kSelectorKeywords = {
    "NULL", "TRUE", "FALSE", "NOT", "AND", "OR", "BETWEEN", "LIKE", "IN", "IS", "ESCAPE"};

// The JMS names an application may set; every other name beginning with
// "JMS" is reserved.
constexpr std::array<std::string_view, 15> kJmsNames = {
    "JMSDestination", "JMSReplyTo",    "JMSType",      "JMSCorrelationID", "JMSDeliveryMode",
    "JMSPriority",    "JMSExpiration", "JMSTimestamp", "JMSMessageID",     "JMSRedelivered",
    "JMSXGroupID",    "JMSXGroupSeq",  "JMSXUserID",   "JMSXAppID",        "JMSXDeliveryCount"};

}  // namespace

std::string canonical_property_name(std::string_view name) {
  if (name.substr(0, 4) == "usr.") name.remove_prefix(4);
  // MQ's synonym for the publication's topic, which it keeps in mqps.
  if (name == "MQTopicString") return "mqps.Top";
  return std::string(name);
}

MQLONG check_property_name(std::string_view name, bool wildcard_allowed) {
  if (name.empty() || name.size() > static_cast<std::size_t>(MQ_MAX_PROPERTY_NAME_LENGTH)) {
    return MQRC_PROPERTY_NAME_LENGTH_ERR;
  }
  if (wildcard_allowed && name.back() == '%') {
    name.remove_suffix(1);
    if (name.empty()) return MQRC_NONE;  // "%": every property
    if (name.back() == '.') name.remove_suffix(1);
  }
  for (std::string_view keyword : kSelectorKeywords) {
    if (equals_ignoring_case(name, keyword)) return MQRC_PROPERTY_NAME_ERROR;
  }
  const std::string_view bare = name.substr(0, 4) == "usr." ? name.substr(4) : name;
  if (bare.substr(0, 3) == "JMS") {
    bool known = false;
    for (std::string_view jms : kJmsNames) known = known || bare == jms;
    if (!known || bare != name) return MQRC_PROPERTY_NAME_ERROR;
  }
  // Dot-separated parts, each an identifier.
  std::size_t part_start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (i == part_start) return MQRC_PROPERTY_NAME_ERROR;  // empty part
      part_start = i + 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(name[i]);
    if (i == part_start ? !identifier_start(c) : !identifier_part(c)) {
      return MQRC_PROPERTY_NAME_ERROR;
    }
  }
  return MQRC_NONE;
}

bool property_name_matches(std::string_view pattern, std::string_view name) {
  if (!pattern.empty() && pattern.back() == '%') {
    pattern.remove_suffix(1);
    const std::string prefix = canonical_property_name(pattern);
    return name.substr(0, prefix.size()) == prefix;
  }
  return canonical_property_name(pattern) == name;
}

}  // namespace mqsim
