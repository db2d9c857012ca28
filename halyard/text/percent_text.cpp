#include "text/percent_text.h"

#include <algorithm>
#include <charconv>

namespace halyard {

std::optional<std::string> percent_decode(std::string_view text, bool keep_stray) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      unsigned value = 0;
      const char* digits = text.data() + i + 1;
      const char* end = text.data() + std::min(i + 3, text.size());
      const auto [ptr, ec] = std::from_chars(digits, end, value, 16);
      if (end - digits == 2 && ec == std::errc() && ptr == end) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
      if (!keep_stray) return std::nullopt;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace halyard
