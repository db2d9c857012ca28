#include "util/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "util/short_copy.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define CORVANE_JSON_SSE2 1
#endif

namespace corvane {

namespace {

// What each byte needs: kPlain ones are copied as they are.
enum ByteClass : unsigned char { kPlain, kShortEscape, kUnicodeEscape, kUtf8Lead };

constexpr std::array<ByteClass, 256> make_classes() {
  std::array<ByteClass, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == 0x7F) {
      classes[c] = kUnicodeEscape;
    } else if (c >= 0x80) {
      classes[c] = kUtf8Lead;
    } else {
      classes[c] = kPlain;
    }
  }
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) classes[c] = kShortEscape;
  return classes;
}

constexpr std::array<ByteClass, 256> kClasses = make_classes();

char short_escape_of(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return 't';
  }
}

// Length of the valid UTF-8 sequence starting at text[i], or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) min_second = 0xA0;  // no overlong forms
    if (lead == 0xED) max_second = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < min_second || byte(i + 1) > max_second) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

constexpr std::size_t kUnicodeEscapeLength = 6;  // \u00XX

std::size_t plain_run(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && kClasses[static_cast<unsigned char>(text[i])] == kPlain) ++i;
  return i - from;
}

}  // namespace

#if defined(CORVANE_JSON_SSE2)
namespace {
// Whether any of sixteen bytes needs escaping or a closer look: a control
// character (below 0x20), DEL or any byte from 0x80 on, '"' or '\\'.
bool special_16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control =
      _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i high =
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x7F)), _mm_set1_epi8(0x7F));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(
             _mm_or_si128(_mm_or_si128(control, high), _mm_or_si128(quote, backslash))) != 0;
}
}  // namespace

// Sixteen bytes at a time, the last sixteen overlapping what was read; a
// shorter text (most tag values) in a copy padded with plain bytes, so
// that nothing past it is read.
bool json_plain(std::string_view text) {
  const std::size_t size = text.size();
  const char* data = text.data();
  if (size < 16) {
    char block[16];
    std::memset(block, 'a', sizeof block);
    copy_short(block, data, size);
    return !special_16(block);
  }
  for (std::size_t i = 0; i + 16 <= size; i += 16) {
    if (special_16(data + i)) return false;
  }
  return !special_16(data + size - 16);
}
#else
bool json_plain(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_byte = [](std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return ((x - kOnes) & ~x & kHighs) != 0;
  };
  // A control character (below 0x20), any byte from 0x80 on, '"', '\\'
  // or DEL: the word needs a closer look.
  auto plain_word = [&](std::uint64_t word) {
    const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
    return !(control || (word & kHighs) != 0 || has_byte(word, '"') || has_byte(word, '\\') ||
             has_byte(word, 0x7F));
  };
  const std::size_t size = text.size();
  const char* data = text.data();
  if (size >= 8) {
    // Whole words, then the last eight bytes (overlapping what was read)
    // instead of a byte at a time.
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::memcpy(&word, data + i, sizeof word);
      if (!plain_word(word)) return false;
    }
    std::memcpy(&word, data + size - 8, sizeof word);
    return plain_word(word);
  }
  if (size >= 4) {
    // Two overlapping halves, in one word.
    std::uint32_t head, tail;
    std::memcpy(&head, data, sizeof head);
    std::memcpy(&tail, data + size - 4, sizeof tail);
    return plain_word(static_cast<std::uint64_t>(head) << 32 | tail);
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (kClasses[static_cast<unsigned char>(data[i])] != kPlain) return false;
  }
  return true;
}
#endif

std::size_t json_escaped_length(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t run = plain_run(text, i);
    length += run;
    i += run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    switch (kClasses[c]) {
      case kShortEscape:
        length += 2;
        ++i;
        break;
      case kUtf8Lead:
        if (const std::size_t sequence = utf8_sequence_length(text, i); sequence > 0) {
          length += sequence;
          i += sequence;
          break;
        }
        [[fallthrough]];
      default:
        length += kUnicodeEscapeLength;
        ++i;
        break;
    }
  }
  return length;
}

char* write_json_escaped(char* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t run = plain_run(text, i);
    std::memcpy(out, text.data() + i, run);
    out += run;
    i += run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    switch (kClasses[c]) {
      case kShortEscape:
        *out++ = '\\';
        *out++ = short_escape_of(c);
        ++i;
        break;
      case kUtf8Lead:
        if (const std::size_t sequence = utf8_sequence_length(text, i); sequence > 0) {
          std::memcpy(out, text.data() + i, sequence);
          out += sequence;
          i += sequence;
          break;
        }
        [[fallthrough]];
      default:
        std::memcpy(out, "\\u00", 4);
        out[4] = kHex[c >> 4];
        out[5] = kHex[c & 0xF];
        out += kUnicodeEscapeLength;
        ++i;
        break;
    }
  }
  return out;
}

void append_json_escaped(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + json_escaped_length(text));
  write_json_escaped(out.data() + start, text);
}

}  // namespace corvane
