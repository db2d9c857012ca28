#include "config/destination_patterns.h"

#include "config/option_readers.h"
#include "patterns/pattern_bounds.h"
#include "platform/os.h"
#include "settings/options.h"
#include "text/echoed_text.h"

namespace halyard {

namespace {

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// How a refused text is shown: only up to where it went wrong, as what
// follows may be any setting of the file, a header's secret included.
std::string shown_up_to(std::string_view text, std::size_t cut) {
  const std::string_view start = text.substr(0, cut);
  return "'" + std::string(common::echoed_start(start)) + "...'" +
         (common::echo_is_cut(start) ? " (cut)" : "");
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

// Why text is refused before compiling it; empty when it is not.
std::string refused_before_compiling(const std::string& text) {
  if (const std::size_t cut = swallowed_settings_at(text); cut != std::string::npos) {
    return shown_up_to(text, cut) +
           " holds a line break or what looks like further settings (a quote left open takes in "
           "the lines after it)";
  }
  if (const char* problem = common::pattern_bounds_problem(text)) {
    return echoed_value(text) + " is refused before it is compiled: it " + problem;
  }
  return {};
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

std::string pattern_problem(const std::string& pattern) {
  if (const char* problem = common::pattern_bounds_problem(pattern)) {
    return std::string("is refused before it is compiled: it ") + problem;
  }
  if (const std::string problem = os::extended_regex_problem(pattern); !problem.empty()) {
    return "is not a POSIX extended regular expression (" + problem + ")";
  }
  return {};
}

DestinationPatterns read_destination_patterns(const std::string& key, const ConfigNode& node) {
  DestinationPatterns result;
  if (node.kind == ConfigNode::Kind::kNull) return result;
  if (!node.is_list()) {
    const std::string& text = node.scalar();
    if (const std::string why = refused_before_compiling(text); !why.empty()) {
      result.refused.push_back({key + ": " + why, node.line, false});
    } else {
      result.pattern = text;
    }
    return result;
  }
  std::string joined;
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    const std::string item_key = key + "[" + std::to_string(i) + "]";
    const ConfigNode& item = node.items[i];
    const std::string& text = item.scalar();
    if (text.empty()) continue;
    std::string why = refused_before_compiling(text);
    if (why.empty()) {
      if (const std::string problem = os::extended_regex_problem(text); !problem.empty()) {
        why = echoed_value(text) + " is not a POSIX extended regular expression (" + problem + ")";
      }
    }
    if (!why.empty()) {
      result.refused.push_back({item_key + ": " + why, item.line, true});
      continue;
    }
    // Each item a group of its own: a branch of the alternation, whatever
    // it holds.
    if (!joined.empty()) joined += '|';
    joined += "(" + text + ")";
  }
  // The exit compiles the items as one pattern.
  if (const char* problem = common::pattern_bounds_problem(joined)) {
    result.refused.push_back(
        {key +
             ": its patterns are refused before they are compiled: joined into the one "
             "pattern the exit compiles, it " +
             problem,
         node.line, false});
    return result;
  }
  result.pattern = joined;
  return result;
}

std::string uncompilable_pattern_line(const std::string& key, const std::string& pattern,
                                      int default_trace_level) {
  if (pattern.empty()) return {};
  const std::string problem = os::extended_regex_problem(pattern);
  if (problem.empty()) return {};
  return key + ": " + echoed_value(pattern) + " is not a POSIX extended regular expression (" +
         problem +
         "); every connection leaves it out, so the destinations it names take the level of "
         "the next pattern that matches, else the default level (" +
         level_name(default_trace_level) + ")";
}

}  // namespace halyard
