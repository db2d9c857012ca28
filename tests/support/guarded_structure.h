// An MQI structure of an older version as a decades-old application passes
// it: only that version's bytes are the application's. They end where a
// readable page ends and the next page is unreadable, so that a call that
// reads or writes past the version it was given faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

#include "structure_versions.h"

namespace testsupport {

template <typename T>
class GuardedStructure {
 public:
  // initial's first version_length<T>(initial.Version) bytes are copied in.
  explicit GuardedStructure(const T& initial)
      : length_(mqsim::version_length<T>(initial.Version)),
        page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* pages =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    pages_ = static_cast<unsigned char*>(pages);
    if (mprotect(pages_ + page_, page_, PROT_NONE) != 0) {
      munmap(pages_, 2 * page_);
      throw std::runtime_error("mprotect");
    }
    // The structure starts where the whole structure's alignment asks
    // (MQGMO version 3 ends on 4 bytes, the structure aligns to 8): the
    // few bytes of padding after an old version are the compiler's, as in
    // an application's own, and the page after them is unreadable.
    std::memcpy(start(), &initial, length_);
  }
  ~GuardedStructure() { munmap(pages_, 2 * page_); }
  GuardedStructure(const GuardedStructure&) = delete;
  GuardedStructure& operator=(const GuardedStructure&) = delete;

  // The structure as the application passes it; fields of later versions
  // lie in the unreadable page.
  T* get() { return reinterpret_cast<T*>(start()); }
  T* operator->() { return get(); }
  std::size_t length() const { return length_; }

 private:
  unsigned char* start() const {
    const std::size_t padded = (length_ + alignof(T) - 1) / alignof(T) * alignof(T);
    return pages_ + page_ - padded;
  }

  std::size_t length_;
  std::size_t page_;
  unsigned char* pages_ = nullptr;
};

}  // namespace testsupport
