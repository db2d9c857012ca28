#include "config/dynamic_queue_templates.h"

#include <algorithm>

#include "config/option_readers.h"

namespace halyard {

namespace {

constexpr std::size_t kMaxPrefix = 32;  // MQ takes the asterisk up to position 33

// The characters of an MQ queue name.
bool queue_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '/' || c == '_' || c == '%';
}

}  // namespace

DynamicQueueTemplates read_dynamic_queue_templates(const std::string& key,
                                                   const std::vector<std::string>& texts) {
  DynamicQueueTemplates result;
  if (texts.size() == 1 && texts.front() == "none") return result;
  for (const std::string& text : texts) {
    const std::string prefix = text.empty() ? text : text.substr(0, text.size() - 1);
    const bool valid = !text.empty() && text.back() == '*' && !prefix.empty() &&
                       prefix.size() <= kMaxPrefix &&
                       std::all_of(prefix.begin(), prefix.end(), queue_name_char);
    if (!valid) {
      result.problems.push_back(key + ": " + echoed_value(text) +
                                " is not a dynamic queue name template (1 to 32 characters of a "
                                "queue name, then '*'); left out");
      continue;
    }
    result.templates.push_back(text);
  }
  return result;
}

}  // namespace halyard
