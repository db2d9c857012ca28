#include <dlfcn.h>

#include "agent/dynamic_library.h"
#include "util/bounded_format.h"

namespace corvane::platform {

const char kAgentLibraryName[] = "halyard.so";
const char kPathSeparator = '/';

void* open_library(const char* path, bool deep_bind) {
  int flags = RTLD_LAZY;
#ifdef RTLD_DEEPBIND
  if (deep_bind) flags |= RTLD_DEEPBIND;
#else
  (void)deep_bind;
#endif
  return dlopen(path, flags);
}

void last_library_error(char* buffer, std::size_t capacity) {
  const char* error = dlerror();
  copy_text(buffer, capacity, error != nullptr ? error : "unknown error");
}

void* find_symbol(void* library, const char* name) {
  return dlsym(library, name);
}

void close_library(void* library) {
  if (library != nullptr) dlclose(library);
}

bool module_file_of(const void* address, char* buffer, std::size_t capacity) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  copy_text(buffer, capacity, info.dli_fname);
  return true;
}

}  // namespace corvane::platform
