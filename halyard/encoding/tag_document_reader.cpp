#include "encoding/tag_document_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define HALYARD_SSE2 1
#endif
// 32-byte comparisons chosen while running, on a processor that has them.
#if HALYARD_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define HALYARD_AVX2 1
#endif

// The common path of a string is a few instructions; the compiler must not
// keep it behind a call (nor the rare paths in front of it).
#if defined(__GNUC__)
#define HALYARD_HOT inline __attribute__((always_inline))
#define HALYARD_COLD __attribute__((noinline))
#else
#define HALYARD_HOT inline
#define HALYARD_COLD
#endif

#include "encoding/tag_attributes.h"
#include "text/same_bytes.h"
#include "text/utf8_text.h"

namespace halyard {

namespace {

// Zero bytes after the text: a string scan reads 16 bytes at a time and
// may start at the text's last byte, literals and \u escapes read a few
// bytes ahead, and every scan stops at a zero byte, which JSON allows
// nowhere unescaped.
constexpr std::size_t kPadding = 64;
constexpr int kMaxDepth = 16;

// Documents as large as the exit writes, made room for before the first
// span: a burst at start must not wait for the copy to grow.
constexpr std::size_t kUsualLargest = 64 * 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char* put_utf8(char* w, std::uint32_t code_point) {
  if (code_point < 0x80) {
    *w++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *w++ = static_cast<char>(0xC0 | (code_point >> 6));
    *w++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (code_point >> 12));
    *w++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (code_point >> 18));
    *w++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return w;
}

// Whether a number that a double cannot hold is too small for one rather
// than too large: where its first significant digit stands (digits before
// the point, or zeros after it) plus its exponent.
bool too_small_for_a_double(std::string_view number) {
  std::size_t i = number.front() == '-' ? 1 : 0;
  while (i < number.size() && number[i] == '0') ++i;
  long magnitude = 0;
  while (i < number.size() && is_digit(number[i])) {
    ++magnitude;
    ++i;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    if (magnitude == 0) {
      while (i < number.size() && number[i] == '0') {
        --magnitude;
        ++i;
      }
    }
    while (i < number.size() && is_digit(number[i])) ++i;
  }
  long exponent = 0;
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    const bool below = number[i] == '-';
    if (number[i] == '+' || number[i] == '-') ++i;
    for (; i < number.size() && exponent < 1'000'000; ++i)
      exponent = exponent * 10 + (number[i] - '0');
    if (below) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

// Whether a byte is a quote, a backslash, a control character or not
// ASCII: what ends the plain run of a string.
HALYARD_HOT bool is_special(char byte) {
  const auto c = static_cast<unsigned char>(byte);
  return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

#if HALYARD_SSE2
// A bit for each of the 16 bytes from p on that is special.
HALYARD_HOT unsigned special_bytes(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i special =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                   _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control));
  // The sign bits of the bytes themselves are the ones beyond ASCII.
  return static_cast<unsigned>(_mm_movemask_epi8(special) | _mm_movemask_epi8(bytes));
}
#endif

// The first special byte from p on (the zeros after the text included).
HALYARD_HOT const char* next_special(const char* p) {
#if HALYARD_SSE2
  for (;; p += 16) {
    if (const unsigned mask = special_bytes(p); mask != 0) return p + std::countr_zero(mask);
  }
#else
  while (!is_special(*p)) ++p;
  return p;
#endif
}

// The same in a text the reader may write to.
HALYARD_HOT char* next_special(char* p) {
  return const_cast<char*>(next_special(static_cast<const char*>(p)));
}

#if HALYARD_AVX2
// The 64-byte steps of same_prefix in 32-byte registers, where the
// processor has them: comparing a document with the last one of its shape
// is most of reading it.
__attribute__((target("avx2"))) std::size_t same_64s_avx2(const char* a, const char* b,
                                                          std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const auto* x = reinterpret_cast<const __m256i*>(a + i);
    const auto* y = reinterpret_cast<const __m256i*>(b + i);
    const __m256i low = _mm256_cmpeq_epi8(_mm256_loadu_si256(x), _mm256_loadu_si256(y));
    const __m256i high = _mm256_cmpeq_epi8(_mm256_loadu_si256(x + 1), _mm256_loadu_si256(y + 1));
    if (_mm256_movemask_epi8(_mm256_and_si256(low, high)) != -1) break;
  }
  return i;
}

bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// How many of the first n bytes at a and at b are the same: 64 at a time
// (documents are mostly the same as the one before), then 16.
HALYARD_HOT std::size_t same_prefix(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
#if HALYARD_SSE2
  auto same16 = [&](std::size_t at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
  };
#if HALYARD_AVX2
  if (n >= 64 && has_avx2()) i = same_64s_avx2(a, b, n);
#endif
  for (; i + 64 <= n; i += 64) {
    const __m128i all = _mm_and_si128(_mm_and_si128(same16(i), same16(i + 16)),
                                      _mm_and_si128(same16(i + 32), same16(i + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;  // the 16 below find where
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const auto differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(u, v))) ^ 0xFFFFu;
    if (differ != 0) return i + static_cast<std::size_t>(std::countr_zero(differ));
  }
#endif
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// next_special() in a text without zero bytes after it: reads nothing
// from end on, which it returns when there is no special byte before.
HALYARD_HOT const char* next_special_before(const char* p, const char* end) {
#if HALYARD_SSE2
  for (; end - p >= 16; p += 16) {
    if (const unsigned mask = special_bytes(p); mask != 0) return p + std::countr_zero(mask);
  }
#endif
  while (p < end && !is_special(*p)) ++p;
  return p;
}

class Reader {
 public:
  Reader(char* text, std::size_t size, std::vector<AttributeView>& out,
         std::deque<std::string>& texts)
      : p_(text), end_(text + size), out_(out), texts_(texts) {}

  bool document() {
    skip_space();
    if (*p_ != '{') return false;
    ++p_;
    if (!object({}, 1)) return false;
    skip_space();
    return p_ == end_;
  }
  bool escaped() const { return escaped_; }

 private:
  HALYARD_HOT void skip_space() {
    while (static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  // After an object's '{'.
  bool object(std::string_view prefix, int depth) {
    skip_space();
    if (*p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (*p_ != '"') return false;
      ++p_;
      std::string_view key;
      if (!string(key)) return false;
      skip_space();
      if (*p_ != ':') return false;
      ++p_;
      skip_space();
      if (*p_ == '"') {  // what tag documents are made of
        ++p_;
        std::string_view text;
        if (!string(text)) return false;
        out_.push_back({prefix, key, text, true});
      } else if (!other_value(prefix, key, depth)) {
        return false;
      }
      skip_space();
      if (*p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return true;
    }
  }

  // Anything but a string.
  HALYARD_COLD bool other_value(std::string_view prefix, std::string_view key, int depth) {
    switch (*p_) {
      case '{': {
        if (depth == kMaxDepth) return false;
        ++p_;
        std::string_view nested = key;
        if (!prefix.empty()) {
          texts_.push_back(std::string(prefix) + "." + std::string(key));
          nested = texts_.back();
        }
        return object(nested, depth + 1);
      }
      case 't': return literal("true", prefix, key, true);
      case 'f': return literal("false", prefix, key, false);
      case 'n':
        if (std::memcmp(p_, "null", 4) != 0) return false;
        p_ += 4;  // nothing to report
        return true;
      default: return number(prefix, key);
    }
  }

  bool literal(std::string_view word, std::string_view prefix, std::string_view key, bool truth) {
    if (std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    out_.push_back({prefix, key, {}, true, ValueType::kBool, truth ? 1 : 0});
    return true;
  }

  // JSON's number grammar. Whole numbers are integers where they fit,
  // texts (exactly as written) up to 2^64 - 1, and beyond that doubles. A
  // number too small for a double is zero; one too large makes the
  // document unreadable, as other JSON readers have it.
  bool number(std::string_view prefix, std::string_view key) {
    char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (*p_ == '0') {
      ++p_;
    } else if (is_digit(*p_)) {
      while (is_digit(*p_)) ++p_;
    } else {
      return false;
    }
    bool whole = true;
    if (*p_ == '.') {
      ++p_;
      if (!is_digit(*p_)) return false;
      while (is_digit(*p_)) ++p_;
      whole = false;
    }
    if (*p_ == 'e' || *p_ == 'E') {
      ++p_;
      if (*p_ == '+' || *p_ == '-') ++p_;
      if (!is_digit(*p_)) return false;
      while (is_digit(*p_)) ++p_;
      whole = false;
    }
    const std::string_view text(start, static_cast<std::size_t>(p_ - start));
    if (whole) {
      std::int64_t integer = 0;
      if (std::from_chars(start, p_, integer).ec == std::errc()) {
        out_.push_back({prefix, key, {}, true, ValueType::kInt, integer});
        return true;
      }
      std::uint64_t large = 0;
      if (!negative && std::from_chars(start, p_, large).ec == std::errc()) {
        out_.push_back({prefix, key, text, true});  // beyond OTLP's integers
        return true;
      }
    }
    double real = 0;
    if (std::from_chars(start, p_, real).ec != std::errc()) {
      if (!too_small_for_a_double(text)) return false;
      real = negative ? -0.0 : 0.0;
    }
    out_.push_back({prefix, key, {}, true, ValueType::kDouble, 0, real});
    return true;
  }

  // After a string's opening quote: its text up to the closing quote,
  // which is passed.
  HALYARD_HOT bool string(std::string_view& text) {
    char* const start = p_;
    p_ = next_special(p_);
    if (*p_ == '"') {
      text = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    return rest_of_string(start, text);
  }

  // A string that goes on beyond ASCII, or has escapes, or is not one.
  // From its first escape on, the text is written over itself (w behind
  // p), as an escape is never shorter than what it stands for; until then
  // runs of plain bytes are passed at the scan's speed.
  HALYARD_COLD bool rest_of_string(char* start, std::string_view& text) {
    char* w = p_;
    for (;;) {
      if (w == p_) w = p_ = next_special(p_);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        text = std::string_view(start, static_cast<std::size_t>(w - start));
        ++p_;
        return true;
      }
      if (c == '\\') {
        escaped_ = true;
        ++p_;
        if (!escape(w)) return false;
      } else if (c >= 0x80) {
        const std::size_t length = utf8_sequence_length(rest(), 0);
        if (length == 0) return false;
        if (w != p_) std::memmove(w, p_, length);
        w += length;
        p_ += length;
      } else if (c < 0x20) {
        return false;  // a control character, or the end of the text
      } else {
        *w++ = *p_++;
      }
    }
  }

  std::string_view rest() const {
    return std::string_view(p_, static_cast<std::size_t>(end_ - p_));
  }

  // After a backslash.
  bool escape(char*& w) {
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/': *w++ = c; return true;
      case 'b': *w++ = '\b'; return true;
      case 'f': *w++ = '\f'; return true;
      case 'n': *w++ = '\n'; return true;
      case 'r': *w++ = '\r'; return true;
      case 't': *w++ = '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t code_point = 0;
    if (!hex4(code_point)) return false;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;  // a lone low surrogate
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      std::uint32_t low = 0;
      if (p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    w = put_utf8(w, code_point);
    return true;
  }

  bool hex4(std::uint32_t& value) {
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(*p_);
      if (digit < 0) return false;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
      ++p_;
    }
    return true;
  }

  char* p_;
  char* const end_;
  std::vector<AttributeView>& out_;
  std::deque<std::string>& texts_;
  bool escaped_ = false;
};

}  // namespace

TagDocumentReader::TagDocumentReader() { text_.reserve(kUsualLargest + kPadding); }

bool TagDocumentReader::read(std::string_view document, std::vector<AttributeView>& out,
                             std::deque<std::string>& texts) {
  KnownDocument known;
  if (read_known(document, known)) {
    append_attributes(known, out);
    return true;
  }
  return read_unknown(out, texts);
}

bool TagDocumentReader::read_known(std::string_view document, KnownDocument& known) {
  ++reads_;
  // A known shape: first the one that followed the shape read last the
  // time before (puts and gets, each of its own shape, come in turns or in
  // runs), then the one read last, then any other. Against the shape's
  // last document first, which settles most of the document a block at a
  // time.
  const std::size_t after = last_ < kShapes ? shapes_[last_].next : kShapes;
  for (const std::size_t i : {after, last_}) {
    if (i < kShapes && shapes_[i].last_read != 0) {
      const std::uint64_t previous = shapes_[i].last_read;
      if (read_like_last(shapes_[i], document)) {
        describe(i, known, previous);
        return found(i);
      }
    }
  }
  text_.assign(document);
  text_.append(kPadding, '\0');
  size_ = document.size();
  auto read_by_skeleton = [&](std::size_t i) {
    Shape& shape = shapes_[i];
    if (shape.used == 0 || !read_as(shape, size_)) return false;
    changes_.clear();
    keep_last(shape, text_.data(), size_);
    describe(i, known, 0);
    return found(i);
  };
  for (const std::size_t i : {after, last_}) {
    if (i < kShapes && read_by_skeleton(i)) return true;
  }
  for (std::size_t i = 0; i < kShapes; ++i) {
    if (i != after && i != last_ && read_by_skeleton(i)) return true;
  }
  return false;
}

bool TagDocumentReader::read_unknown(std::vector<AttributeView>& out,
                                     std::deque<std::string>& texts) {
  const std::size_t first = out.size();
  Reader reader(text_.data(), size_, out, texts);
  const bool readable = reader.document();
  if (reader.escaped()) {
    // An unescaped text may hold what a JSON writer must escape again.
    for (std::size_t i = first; i < out.size(); ++i) out[i].safe = false;
  } else if (readable) {
    learn(size_, out, first);
  }
  return readable;
}

void TagDocumentReader::append_attributes(const KnownDocument& known,
                                          std::vector<AttributeView>& out) {
  const std::size_t first = out.size();
  out.resize(first + known.keys.size());
  for (std::size_t i = 0; i < known.keys.size(); ++i) {
    const DocumentKey& key = known.keys[i];
    AttributeView& attribute = out[first + i];
    attribute.prefix = key.prefix;
    attribute.name = key.name;
    attribute.value = known.value(i);
    attribute.safe = true;
    attribute.known = &key;
  }
}

bool TagDocumentReader::found(std::size_t shape) {
  if (last_ < kShapes) shapes_[last_].next = shape;
  last_ = shape;
  shapes_[shape].used = reads_;
  return true;
}

void TagDocumentReader::describe(std::size_t shape, KnownDocument& known,
                                 std::uint64_t previous) const {
  const Shape& of = shapes_[shape];
  known.shape = shape;
  known.keys = of.keys;
  known.text = of.last.data();
  known.starts = of.value_starts;
  known.ends = of.value_ends;
  known.changes = changes_;
  known.number = reads_;
  known.previous = previous;
  known.learnt = of.learnt;
  known.moved = previous == 0 || moved_;
}

void TagDocumentReader::keep_text(Shape& shape, const char* text, std::size_t size) {
  shape.last.assign(text, size);
  shape.last.append(kPadding, '\0');
  shape.last_size = size;
}

void TagDocumentReader::keep_last(Shape& shape, const char* text, std::size_t size) {
  keep_text(shape, text, size);
  shape.value_starts.swap(starts_);
  shape.value_ends.swap(ends_);
  shape.last_read = reads_;
}

bool TagDocumentReader::read_like_last(Shape& shape, std::string_view document) {
  const char* const last = shape.last.data();
  const std::size_t last_size = shape.last_size;
  const char* const text = document.data();
  const std::size_t size = document.size();
  const std::size_t n = shape.keys.size();
  std::uint32_t* const starts = shape.value_starts.data();
  std::uint32_t* const ends = shape.value_ends.data();
  changes_.clear();
  undo_.clear();
  // The two documents are the same up to a byte that differs: that byte
  // must be in a value (its closing quote included), which is then
  // scanned in the new document, and the comparison goes on from the end
  // of both values. Everything between is the same bytes as in the last
  // document, so the skeleton and the values the two share are as they
  // were read there. The shape's places of the values become this
  // document's as the comparison passes them; undone if it fails.
  std::size_t i = 0;
  std::size_t from = 0;       // in the last document
  std::size_t text_from = 0;  // the same place in this one
  bool moved = false;         // a value with another length came before
  auto pass_to = [&](std::size_t up_to) {
    // Modulo 2^64, as the difference of the two places.
    const std::size_t shift = text_from - from;
    if (shift != 0) {
      moved = true;
      for (; i < up_to; ++i) {
        undo_.push_back({i, starts[i], ends[i]});
        starts[i] = static_cast<std::uint32_t>(starts[i] + shift);
        ends[i] = static_cast<std::uint32_t>(ends[i] + shift);
      }
    }
    i = up_to;
  };
  auto unlike = [&] {
    for (const Undo& undo : undo_) {
      starts[undo.place] = undo.start;
      ends[undo.place] = undo.end;
    }
    return false;
  };
  for (;;) {
    const std::size_t left = last_size - from;
    const std::size_t text_left = size - text_from;
    const std::size_t same = same_prefix(last + from, text + text_from, std::min(left, text_left));
    if (same == left && same == text_left) {
      pass_to(n);
      break;
    }
    const std::size_t differs = from + same;    // in the last document
    if (differs >= last_size) return unlike();  // this one goes on after the last one's end
    // The first value from i on that has not ended before the byte.
    pass_to(static_cast<std::size_t>(std::lower_bound(ends + i, ends + n, differs) - ends));
    if (i == n || differs < starts[i]) return unlike();  // not the skeleton
    const std::size_t start = starts[i] + (text_from - from);
    const char* const end = next_special_before(text + start, text + size);
    if (end == text + size || *end != '"') return unlike();
    from = ends[i];
    text_from = static_cast<std::size_t>(end - text);
    undo_.push_back({i, starts[i], ends[i]});
    if (start != starts[i] || text_from != ends[i]) moved = true;
    starts[i] = static_cast<std::uint32_t>(start);
    ends[i] = static_cast<std::uint32_t>(text_from);
    changes_.push_back(static_cast<std::uint16_t>(i));
    ++i;
  }
  // Of the same length, the document is the last one but for the values
  // that changed.
  moved_ = moved;
  if (moved) {
    keep_text(shape, text, size);
  } else {
    for (const std::uint16_t place : changes_) {
      std::memcpy(shape.last.data() + starts[place], text + starts[place],
                  ends[place] - starts[place]);
    }
  }
  shape.last_read = reads_;
  return true;
}

bool TagDocumentReader::read_as(const Shape& shape, std::size_t size) {
  const char* const text = text_.data();
  const char* p = text;
  const char* const end = p + size;
  const char* const skeleton = shape.skeleton.data();
  const std::size_t n = shape.keys.size();
  starts_.resize(n);
  ends_.resize(n);
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t length = shape.ends[i] - from;
    if (static_cast<std::size_t>(end - p) < length || !same_bytes(p, skeleton + from, length)) {
      return false;
    }
    p += length;
    from = shape.ends[i];
    // A value with nothing escaped, nothing beyond ASCII and no control
    // character: it ends at the first special byte, a quote. Anything else
    // (the zeros after the text included) is for a full reading.
    const char* const start = p;
    p = next_special(p);
    if (*p != '"' || p >= end) return false;
    starts_[i] = static_cast<std::uint32_t>(start - text);
    ends_[i] = static_cast<std::uint32_t>(p - text);
  }
  const std::size_t length = shape.ends.back() - from;
  return static_cast<std::size_t>(end - p) == length && same_bytes(p, skeleton + from, length);
}

void TagDocumentReader::learn(std::size_t size, const std::vector<AttributeView>& out,
                              std::size_t first) {
  // Only a document of string values, each where the text has it: the
  // pieces between them are then the document's own bytes.
  if (out.size() == first) return;
  const char* const text = text_.data();
  std::size_t from = 0;
  for (std::size_t i = first; i < out.size(); ++i) {
    const AttributeView& attribute = out[i];
    if (attribute.type != ValueType::kString) return;
    const char* const start = attribute.value.data();
    if (start < text + from || start + attribute.value.size() > text + size ||
        start[attribute.value.size()] != '"') {
      return;
    }
    from = static_cast<std::size_t>(start - text) + attribute.value.size();
  }
  // A skeleton already known (a value that had to be read in full, one
  // beyond ASCII say) is not learnt twice.
  std::size_t oldest = 0;
  for (std::size_t i = 0; i < kShapes; ++i) {
    if (shapes_[i].used != 0 && matches_skeleton(shapes_[i], size, out, first)) {
      found(i);
      return;
    }
    if (shapes_[i].used < shapes_[oldest].used) oldest = i;
  }
  for (Shape& other : shapes_) {
    if (other.next == oldest) other.next = kShapes;
  }
  Shape& shape = shapes_[oldest];
  shape.next = kShapes;
  shape.skeleton.clear();
  shape.ends.clear();
  shape.keys.clear();
  from = 0;
  for (std::size_t i = first; i < out.size(); ++i) {
    const AttributeView& attribute = out[i];
    const auto start = static_cast<std::size_t>(attribute.value.data() - text);
    shape.skeleton.append(text + from, start - from);
    shape.ends.push_back(static_cast<std::uint32_t>(shape.skeleton.size()));
    DocumentKey& key = shape.keys.emplace_back();
    key.prefix = attribute.prefix;
    key.name = attribute.name;
    from = start + attribute.value.size();
  }
  shape.skeleton.append(text + from, size - from);
  shape.ends.push_back(static_cast<std::uint32_t>(shape.skeleton.size()));
  shape.learnt = reads_;
  // The document is its first last document.
  starts_.clear();
  ends_.clear();
  for (std::size_t i = first; i < out.size(); ++i) {
    const auto start = static_cast<std::uint32_t>(out[i].value.data() - text);
    starts_.push_back(start);
    ends_.push_back(start + static_cast<std::uint32_t>(out[i].value.size()));
  }
  keep_last(shape, text, size);
  found(oldest);
}

bool TagDocumentReader::matches_skeleton(const Shape& shape, std::size_t size,
                                         const std::vector<AttributeView>& out,
                                         std::size_t first) const {
  if (shape.keys.size() != out.size() - first) return false;
  const char* const text = text_.data();
  std::size_t from = 0, skeleton_from = 0;
  for (std::size_t i = first; i <= out.size(); ++i) {
    const std::size_t start =
        i < out.size() ? static_cast<std::size_t>(out[i].value.data() - text) : size;
    const std::size_t end = shape.ends[i - first];
    if (end - skeleton_from != start - from ||
        !same_bytes(text + from, shape.skeleton.data() + skeleton_from, start - from)) {
      return false;
    }
    if (i < out.size()) from = start + out[i].value.size();
    skeleton_from = end;
  }
  return true;
}

}  // namespace halyard
