#include "config/destination_patterns.h"

#include "platform/os.h"
#include "settings/options.h"

namespace halyard {

namespace {

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// How a refused text is shown: only up to where it went wrong, as what
// follows may be any setting of the file, a header's secret included.
std::string shown(std::string_view text, std::size_t cut) {
  return std::string(text.substr(0, cut)) + "...";
}

const char* level_name(int level) {
  switch (level) {
    case kTraceLevelOff: return "off";
    case kTraceLevelQuiet: return "quiet";
    case kTraceLevelNormal: return "normal";
    case kTraceLevelDebug: return "debug";
    default: return "traced without a level";
  }
}

}  // namespace

std::size_t swallowed_settings_at(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') return i;
    // " name:" followed by a blank or the end.
    if (!is_blank(text[i])) continue;
    std::size_t end = i + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (end > i + 1 && end < text.size() && text[end] == ':' &&
        (end + 1 == text.size() || is_blank(text[end + 1]))) {
      return i;
    }
  }
  return std::string_view::npos;
}

DestinationPatterns read_destination_patterns(const std::string& key, const ConfigNode& node) {
  DestinationPatterns result;
  auto refuse_swallowed = [&](const std::string& item_key, const std::string& text) {
    const std::size_t cut = swallowed_settings_at(text);
    if (cut == std::string::npos) return false;
    result.problems.push_back(item_key + ": '" + shown(text, cut) +
                              "' holds a line break or what looks like further settings (a "
                              "quote left open takes in the lines after it); not used");
    return true;
  };
  if (!node.is_list()) {
    const std::string& text = node.scalar();
    if (!refuse_swallowed(key, text)) result.pattern = text;
    return result;
  }
  std::string joined;
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    const std::string item_key = key + "[" + std::to_string(i) + "]";
    const std::string& text = node.items[i].scalar();
    if (text.empty() || refuse_swallowed(item_key, text)) continue;
    if (const std::string problem = os::extended_regex_problem(text); !problem.empty()) {
      result.problems.push_back(item_key + ": '" + text +
                                "' is not a POSIX extended regular expression (" + problem +
                                "); left out, the list's other patterns apply");
      continue;
    }
    // Each item a group of its own: a branch of the alternation, whatever
    // it holds.
    if (!joined.empty()) joined += '|';
    joined += "(" + text + ")";
  }
  result.pattern = joined;
  return result;
}

std::string uncompilable_pattern_line(const std::string& key, const std::string& pattern,
                                      int default_trace_level) {
  if (pattern.empty()) return {};
  const std::string problem = os::extended_regex_problem(pattern);
  if (problem.empty()) return {};
  return key + ": '" + pattern + "' is not a POSIX extended regular expression (" + problem +
         "); every connection leaves it out, so the destinations it names take the level of "
         "the next pattern that matches, else the default level (" +
         level_name(default_trace_level) + ")";
}

}  // namespace halyard
