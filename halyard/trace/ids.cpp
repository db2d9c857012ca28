#include "trace/ids.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define HALYARD_IDS_SSE2 1
#endif

#include "platform/os.h"

namespace halyard {

namespace {

std::atomic<unsigned> g_fork_generation{0};

// xoshiro256**: fast, and good enough for ids that only need to be unique.
struct Generator {
  std::uint64_t s[4] = {0, 0, 0, 0};
  unsigned generation = ~0U;

  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  void seed() {
    if (!os::random_bytes(s, sizeof s)) {
      const auto now = static_cast<std::uint64_t>(
          std::chrono::high_resolution_clock::now().time_since_epoch().count());
      s[0] = now ^ reinterpret_cast<std::uintptr_t>(this);
      s[1] = now * 0x9E3779B97F4A7C15ULL;
      s[2] = ~now;
      s[3] = 0x2545F4914F6CDD1DULL;
    }
    if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 1;
    generation = g_fork_generation.load(std::memory_order_relaxed);
  }

  std::uint64_t next() {
    if (generation != g_fork_generation.load(std::memory_order_relaxed)) seed();
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }
};

thread_local Generator t_generator;

// The thread's generator, found once by whoever writes ids with it: in a
// loaded library a thread-local's address costs a call, and the compiler
// would rather make that call again at each use than keep the address.
[[gnu::noinline]] Generator& thread_generator() { return t_generator; }

#if defined(HALYARD_IDS_SSE2)
// The sixteen digits of a value, most significant first (an id is written
// for every span): each byte's two nibbles side by side in a vector, made
// digits at once ('a' lies 39 after '9' + 1).
void write_hex(std::uint64_t value, char* out) {
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(value)));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), nibble),
                                            _mm_and_si128(bytes, nibble));
  const __m128i letters =
      _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(39));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters));
}
#else
// The same eight digits at a time in a word.
std::uint64_t spread_nibbles(std::uint32_t half) {
  std::uint64_t v = half;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFULL;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFULL;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return __builtin_bswap64(v);  // the most significant nibble first in memory
}

std::uint64_t nibbles_as_digits(std::uint64_t nibbles) {
  // 1 in each byte whose nibble is 10 or more: 'a' lies 39 after '9' + 1.
  const std::uint64_t letters = ((nibbles + 0x0606060606060606ULL) >> 4) & 0x0101010101010101ULL;
  return nibbles + 0x3030303030303030ULL + letters * 39;
}

void write_hex(std::uint64_t value, char* out) {
  const std::uint64_t high =
      nibbles_as_digits(spread_nibbles(static_cast<std::uint32_t>(value >> 32)));
  const std::uint64_t low = nibbles_as_digits(spread_nibbles(static_cast<std::uint32_t>(value)));
  std::memcpy(out, &high, 8);
  std::memcpy(out + 8, &low, 8);
}
#endif

std::string hex(std::uint64_t value) {
  std::string out(16, '0');
  write_hex(value, out.data());
  return out;
}

std::uint64_t nonzero(Generator& generator) {
  for (;;) {
    const std::uint64_t value = generator.next();
    if (value != 0) return value;
  }
}

// Whether every byte of a word is a lowercase hex digit: '0' to '9' or 'a'
// to 'f', eight at a time (ids are checked for every span). Each range
// test adds to the bytes so that exactly those in range carry into their
// top bit, on the low seven bits so that no byte carries into the next.
bool lowercase_hex_word(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr auto ones = [](unsigned char byte) { return 0x0101010101010101ULL * byte; };
  const std::uint64_t low = word & kLow7;
  // At least '0' and at most '9'; at least 'a' and at most 'f'.
  const std::uint64_t from_0 = low + ones(0x80 - '0');
  const std::uint64_t past_9 = low + ones(0x7F - '9');
  const std::uint64_t from_a = low + ones(0x80 - 'a');
  const std::uint64_t past_f = low + ones(0x7F - 'f');
  const std::uint64_t digit = from_0 & ~past_9;
  const std::uint64_t letter = from_a & ~past_f;
  return ((digit | letter) & ~word & kHigh) == kHigh;
}

#if defined(HALYARD_IDS_SSE2)
// Sixteen bytes at once: a byte is a digit when it lies 0 to 9 past '0'
// and a letter when 0 to 5 past 'a', as unsigned bytes (those below wrap
// round to large values).
bool lowercase_hex_16(const char* text) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(bytes, _mm_set1_epi8('a'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  return _mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) == 0xFFFF;
}
#endif

bool lowercase_hex(std::string_view id) {
  std::size_t i = 0;
#if defined(HALYARD_IDS_SSE2)
  for (; i + 16 <= id.size(); i += 16) {
    if (!lowercase_hex_16(id.data() + i)) return false;
  }
#endif
  for (; i + 8 <= id.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, id.data() + i, sizeof word);
    if (!lowercase_hex_word(word)) return false;
  }
  for (; i < id.size(); ++i) {
    const char c = id[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool all_zero(std::string_view id) { return id.find_first_not_of('0') == std::string_view::npos; }

}  // namespace

std::string new_trace_id() {
  Generator& generator = thread_generator();
  const std::uint64_t high = generator.next();
  return hex(high) + hex(nonzero(generator));
}

std::string new_span_id() { return hex(nonzero(thread_generator())); }

namespace {

void write_trace_id(Generator& generator, char* out) {
  write_hex(generator.next(), out);
  write_hex(nonzero(generator), out + 16);
}

}  // namespace

void write_new_trace_id(char* out) { write_trace_id(thread_generator(), out); }

void write_new_span_id(char* out) { write_hex(nonzero(thread_generator()), out); }

void write_new_trace_and_span_ids(char* trace_id, char* span_id) {
  Generator& generator = thread_generator();
  write_trace_id(generator, trace_id);
  write_hex(nonzero(generator), span_id);
}

std::string new_instance_id() {
  char hex[kTraceIdLength];
  write_new_trace_id(hex);
  // Version 4, variant 10xx.
  hex[12] = '4';
  hex[16] = "89ab"[(hex[16] <= '9' ? hex[16] - '0' : hex[16] - 'a' + 10) & 3];
  std::string uuid;
  uuid.reserve(36);
  for (std::size_t i = 0; i < sizeof hex; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
    uuid += hex[i];
  }
  return uuid;
}

#if defined(HALYARD_IDS_SSE2)
namespace {
// Of sixteen bytes of an id, the bits of those that are '0'; 0xFFFF
// unless every one is a lowercase hex digit.
unsigned zeros_of_hex_16(const char* text) {
  if (!lowercase_hex_16(text)) return 0xFFFF;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0'))));
}
}  // namespace

// Ids are checked for every span handed over and every span exported:
// sixteen bytes at once, digits and zeros in one pass.
bool valid_trace_id(std::string_view id) {
  if (id.size() == 16) return zeros_of_hex_16(id.data()) != 0xFFFF;
  return id.size() == 32 && lowercase_hex(id) && !all_zero(id);
}

bool valid_span_id(std::string_view id) {
  return id.size() == 16 && zeros_of_hex_16(id.data()) != 0xFFFF;
}
#else
bool valid_trace_id(std::string_view id) {
  return (id.size() == 32 || id.size() == 16) && lowercase_hex(id) && !all_zero(id);
}

bool valid_span_id(std::string_view id) {
  return id.size() == 16 && lowercase_hex(id) && !all_zero(id);
}
#endif

std::string full_trace_id(std::string_view id) {
  if (id.size() == 16) return std::string(16, '0') + std::string(id);
  return std::string(id);
}

void reseed_ids_after_fork() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace halyard
