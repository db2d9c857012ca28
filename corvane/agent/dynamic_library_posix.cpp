#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "agent/dynamic_library.h"
#include "util/bounded_format.h"

namespace corvane::platform {

const char kAgentLibraryName[] = "halyard.so";
const char kPathSeparator = '/';

namespace {

// Set when a library is refused before the dynamic linker sees it.
char g_refusal[256];

// Reads exactly length bytes at offset.
bool read_at(int fd, void* buffer, std::size_t length, off_t offset) {
  return pread(fd, buffer, length, offset) == static_cast<ssize_t>(length);
}

// A library file that ends before its loadable segments would be mapped
// beyond its end, and the first touch of that memory kills the process
// (SIGBUS) inside dlopen. Such a file, or one that is no 64-bit ELF object,
// is refused before the dynamic linker maps it.
bool complete_elf_file(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // the dynamic linker reports it
  struct stat info {};
  Elf64_Ehdr header{};
  bool complete = fstat(fd, &info) == 0 && read_at(fd, &header, sizeof header, 0) &&
                  std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                  header.e_ident[EI_CLASS] == ELFCLASS64 &&
                  header.e_phentsize == sizeof(Elf64_Phdr);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (complete) {
    complete =
        header.e_phoff <= size && header.e_phnum <= (size - header.e_phoff) / sizeof(Elf64_Phdr);
  }
  for (Elf64_Half i = 0; complete && i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    complete = read_at(fd, &segment, sizeof segment,
                       static_cast<off_t>(header.e_phoff + i * sizeof segment));
    if (complete && segment.p_type == PT_LOAD) {
      complete = segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset;
    }
  }
  close(fd);
  return complete;
}

}  // namespace

void* open_library(const char* path, bool deep_bind) {
  g_refusal[0] = '\0';
  if (!complete_elf_file(path)) {
    copy_text(g_refusal, sizeof g_refusal, path);
    const std::size_t used = std::strlen(g_refusal);
    copy_text(g_refusal + used, sizeof g_refusal - used,
              ": not a complete 64-bit shared object (truncated or damaged)");
    return nullptr;
  }
  int flags = RTLD_LAZY;
#ifdef RTLD_DEEPBIND
  if (deep_bind) flags |= RTLD_DEEPBIND;
#else
  (void)deep_bind;
#endif
  return dlopen(path, flags);
}

void last_library_error(char* buffer, std::size_t capacity) {
  if (g_refusal[0] != '\0') {
    copy_text(buffer, capacity, g_refusal);
    return;
  }
  const char* error = dlerror();
  copy_text(buffer, capacity, error != nullptr ? error : "unknown error");
}

void* find_symbol(void* library, const char* name) { return dlsym(library, name); }

void close_library(void* library) {
  if (library != nullptr) dlclose(library);
}

bool module_file_of(const void* address, char* buffer, std::size_t capacity) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  copy_text(buffer, capacity, info.dli_fname);
  return true;
}

const char* module_file_problem() { return ""; }

}  // namespace corvane::platform
