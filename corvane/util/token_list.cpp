#include "util/token_list.h"

#include <cstdlib>
#include <cstring>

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
  int count = 0;
  const char* c = text.data();
  const char* const end = c + text.size();
  while (c != end) {
    if (*c == delimiter) {
      ++c;
      continue;
    }
    const auto* stop =
        static_cast<const char*>(std::memchr(c, delimiter, static_cast<std::size_t>(end - c)));
    if (stop == nullptr) stop = end;
    if (count < capacity) fields[count] = std::string_view(c, static_cast<std::size_t>(stop - c));
    ++count;
    c = stop;
  }
  return count;
}

}  // namespace corvane
