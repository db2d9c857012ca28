#include "transport/sent_values.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "text/percent_text.h"

namespace halyard {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Base64 as HTTP's Basic credentials write it (padded).
std::string base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
        static_cast<unsigned char>(data[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(bits >> shift) & 63]);
  }
  if (const std::size_t left = data.size() - i; left > 0) {
    std::uint32_t bits = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (left == 2) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out.push_back(kDigits[(bits >> 18) & 63]);
    out.push_back(kDigits[(bits >> 12) & 63]);
    out.push_back(left == 2 ? kDigits[(bits >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace

void SentValues::add(std::string_view value) {
  if (!value.empty()) values_.push_back(lowered(value));
}

void SentValues::add_header_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view value = std::string_view(line).substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    add(value);
  }
}

void SentValues::add_url_credentials(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  const std::string_view userinfo = authority.substr(0, at);
  const std::size_t colon = userinfo.find(':');
  const std::string_view user = userinfo.substr(0, colon);
  const std::string_view password =
      colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1);
  const std::string decoded_user = percent_decode(user, true).value_or(std::string(user));
  const std::string decoded_password =
      percent_decode(password, true).value_or(std::string(password));
  // The user's name alone is no secret, and often a common word.
  add(password);
  add(decoded_password);
  // Base64 is case-sensitive, but a value removed in any case is removed
  // in its own too.
  add(base64(decoded_user + ":" + decoded_password));
}

std::string SentValues::removed_from(std::string_view text) const {
  if (values_.empty() || text.empty()) return std::string(text);
  const std::string low = lowered(text);
  std::vector<bool> removed(text.size(), false);
  for (const std::string& value : values_) {
    for (std::size_t at = low.find(value); at != std::string::npos; at = low.find(value, at + 1)) {
      std::fill_n(removed.begin() + static_cast<std::ptrdiff_t>(at), value.size(), true);
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!removed[i]) {
      out.push_back(text[i]);
    } else if (i == 0 || !removed[i - 1]) {
      out.append(kRemoved);
    }
  }
  return out;
}

}  // namespace halyard
