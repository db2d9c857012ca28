/*
 * Reads an ini file line by line into stanzas: a line that ends in a colon and has no equals sign
 * opens a stanza, and a line with an equals sign is added to the stanza opened last. Comments and
 * outer blanks are removed before a line is classified.
 */
#include "mq_ini.h"

#include <algorithm>
#include <cctype>

namespace corvane::check {

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> IniStanza::value(std::string_view key) const {
  // Attributes are searched in file order, so the first of two equal keys wins.
  for (const auto& [attribute, text] : attributes) {
    if (same_letters(attribute, key)) return text;
  }
  return std::nullopt;
}

std::vector<IniStanza> read_ini_stanzas(std::istream& in, std::size_t max_bytes) {
  std::vector<IniStanza> stanzas;
  std::string raw;
  std::size_t read = 0;
  int number = 0;
  while (read < max_bytes && std::getline(in, raw)) {
    // The extra one stands for the newline that getline drops, so endless empty lines also reach
    // the limit.
    read += raw.size() + 1;
    ++number;
    std::string line = raw.substr(0, raw.find_first_of(";#"));
    line = trimmed(line);
    if (line.empty()) continue;
    // The first equals sign splits the line: "Data=a=b" gives the key Data and the value a=b.
    const auto equals = line.find('=');
    if (equals == std::string::npos && line.back() == ':') {
      stanzas.push_back({trimmed(std::string_view(line).substr(0, line.size() - 1)), number, {}});
    } else if (equals != std::string::npos && !stanzas.empty()) {
      stanzas.back().attributes.emplace_back(trimmed(std::string_view(line).substr(0, equals)),
                                             trimmed(std::string_view(line).substr(equals + 1)));
    }
  }
  return stanzas;
}

}  // namespace corvane::check
