// Ownership of memory that crosses a C boundary: the agent returns strings
// from malloc, and the exit's C records are allocated the same way.
#pragma once

#include <cstdlib>
#include <memory>

namespace corvane {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace corvane
