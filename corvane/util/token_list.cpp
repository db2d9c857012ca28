#include "util/token_list.h"

#include <cstdlib>
#include <cstring>

#include "util/delimiter_blocks.h"
#include "util/malloc_ptr.h"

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

namespace {

// Calls at(i) for the place i of each delimiter in text, in order.
template <typename At>
void for_each_delimiter(std::string_view text, char delimiter, At&& at) {
  const char* const data = text.data();
  const std::size_t size = text.size();
#if defined(CORVANE_TOKENS_SSE2)
  // An agent's answer is about 70 bytes with three delimiters, a context
  // 110 with six.
  if (size >= 16) {
    for_each_block_of_delimiters(text, delimiter, [&](std::size_t from, unsigned mask) {
      for (; mask != 0; mask &= mask - 1) at(from + static_cast<std::size_t>(__builtin_ctz(mask)));
    });
    return;
  }
#endif
  for (const char* c = data; size != 0;) {
    c = static_cast<const char*>(
        std::memchr(c, delimiter, size - static_cast<std::size_t>(c - data)));
    if (c == nullptr) break;
    at(static_cast<std::size_t>(c - data));
    ++c;
  }
}

// Hands keep(index, start, end) each token of text (none empty) and
// at_delimiter(place) each delimiter, in order; returns the tokens' number.
template <typename Keep, typename AtDelimiter>
int for_each_token(std::string_view text, char delimiter, Keep&& keep, AtDelimiter&& at_delimiter) {
  int count = 0;
  std::size_t start = 0;  // where the token being read begins
  const auto token_ends_at = [&](std::size_t at) {
    if (at > start) keep(count++, start, at);
    start = at + 1;
  };
  for_each_delimiter(text, delimiter, [&](std::size_t at) {
    at_delimiter(at);
    token_ends_at(at);
  });
  token_ends_at(text.size());
  return count;
}

}  // namespace

int split_in_place(char* text, char delimiter, char** fields, int capacity) {
  return for_each_token(
      std::string_view(text), delimiter,
      [&](int index, std::size_t start, std::size_t) {
        if (index < capacity) fields[index] = text + start;
      },
      [&](std::size_t at) { text[at] = '\0'; });
}

int split_views(std::string_view text, char delimiter, std::string_view* fields, int capacity) {
  return for_each_token(
      text, delimiter,
      [&](int index, std::size_t start, std::size_t end) {
        if (index < capacity) fields[index] = std::string_view(text.data() + start, end - start);
      },
      [](std::size_t) {});
}

}  // namespace corvane
