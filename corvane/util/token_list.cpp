#include "util/token_list.h"

#include <cstdlib>
#include <cstring>

#include "util/malloc_ptr.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define CORVANE_TOKENS_SSE2 1
#endif

extern "C" char** str_split(const char* s, char d) {
  if (s == nullptr) return nullptr;
  const std::size_t n = std::strlen(s);

  // One token can start at the beginning and one after each delimiter that
  // is followed by a character that is neither NUL nor another delimiter.
  std::size_t capacity = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == d && s[i + 1] != '\0' && s[i + 1] != d) ++capacity;
  }
  auto* list = static_cast<char**>(std::calloc(capacity + 1, sizeof(char*)));
  if (list == nullptr) return nullptr;

  corvane::MallocPtr<char> work(static_cast<char*>(std::malloc(n + 1)));
  if (!work) {
    std::free(static_cast<void*>(list));
    return nullptr;
  }

  std::size_t count = 0;
  std::size_t used = 0;
  auto flush = [&]() -> bool {
    if (used == 0) return true;
    auto* token = static_cast<char*>(std::malloc(used + 1));
    if (token == nullptr) return false;
    std::memcpy(token, work.get(), used);
    token[used] = '\0';
    list[count++] = token;
    used = 0;
    return true;
  };

  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != d) {
      work.get()[used++] = s[i];
    } else if (!flush()) {
      freeSplitTokens(list, static_cast<int>(count));
      return nullptr;
    }
  }
  if (!flush()) {
    freeSplitTokens(list, static_cast<int>(count));
    return nullptr;
  }
  list[count] = nullptr;
  return list;
}

extern "C" int getNumOfTokens(char** list) {
  if (list == nullptr) return 0;
  int count = 0;
  while (list[count] != nullptr) ++count;
  return count;
}

extern "C" void freeSplitTokens(char** list, int count) {
  if (list == nullptr) return;
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(static_cast<void*>(list));
}

namespace corvane {

int split_in_place(char* text, char delimiter, char** fields, int capacity) {
  // strchr finds each delimiter a vector at a time: agent answers and
  // traceparents are 50 to 100 characters with three delimiters.
  int count = 0;
  char* c = text;
  while (*c != '\0') {
    if (*c == delimiter) {
      *c++ = '\0';
      continue;
    }
    if (count < capacity) fields[count] = c;
    ++count;
    char* end = std::strchr(c, delimiter);
    if (end == nullptr) break;
    *end = '\0';
    c = end + 1;
  }
  return count;
}

int split_views(std::string_view text, char delimiter, std::string_view* fields, int capacity) {
  if (text.empty()) return 0;
  int count = 0;
  const char* const data = text.data();
  std::size_t start = 0;  // where the token being read begins
  const auto token_ends_at = [&](std::size_t at) {
    if (at > start) {
      if (count < capacity) fields[count] = std::string_view(data + start, at - start);
      ++count;
    }
    start = at + 1;
  };
#if defined(CORVANE_TOKENS_SSE2)
  // The delimiters of sixteen bytes at once, as the bits of a mask (an
  // agent's answer is about 70 bytes with three delimiters); the last
  // block overlaps the one before, its bits already seen shifted out.
  const std::size_t size = text.size();
  if (size >= 16) {
    const __m128i wanted = _mm_set1_epi8(delimiter);
    auto delimiters_at = [&](std::size_t at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    };
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) {
      for (unsigned mask = delimiters_at(at); mask != 0; mask &= mask - 1) {
        token_ends_at(at + static_cast<std::size_t>(__builtin_ctz(mask)));
      }
    }
    if (at < size) {
      const std::size_t last = size - 16;
      for (unsigned mask = delimiters_at(last) >> (at - last); mask != 0; mask &= mask - 1) {
        token_ends_at(at + static_cast<std::size_t>(__builtin_ctz(mask)));
      }
    }
    token_ends_at(size);
    return count;
  }
#endif
  for (const char* c = data;;) {
    const auto left = text.size() - static_cast<std::size_t>(c - data);
    c = static_cast<const char*>(std::memchr(c, delimiter, left));
    if (c == nullptr) break;
    token_ends_at(static_cast<std::size_t>(c - data));
    ++c;
  }
  token_ends_at(text.size());
  return count;
}

}  // namespace corvane
