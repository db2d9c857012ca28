// Loading the agent DLL on Windows.
#include <windows.h>

#include <cstdio>

#include "agent/dynamic_library.h"
#include "util/bounded_format.h"

namespace corvane::platform {

const char kAgentLibraryName[] = "halyard.dll";
const char kPathSeparator = '\\';

namespace {

DWORD g_last_error = 0;
char g_module_problem[64];

}  // namespace

void* open_library(const char* path, bool /*deep_bind*/) {
  // A DLL always binds to its own imports first: nothing to ask for.
  HMODULE library = LoadLibraryA(path);
  g_last_error = library == nullptr ? GetLastError() : 0;
  return reinterpret_cast<void*>(library);
}

// Windows gives a number: the loader's second line is that number.
void last_library_error(char* buffer, std::size_t capacity) {
  std::snprintf(buffer, capacity, "%lu", static_cast<unsigned long>(g_last_error));
}

void* find_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

bool module_file_of(const void* address, char* buffer, std::size_t capacity) {
  g_module_problem[0] = '\0';
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    std::snprintf(g_module_problem, sizeof g_module_problem, "Faild to get current module\n%lu",
                  static_cast<unsigned long>(GetLastError()));
    return false;
  }
  const DWORD length = GetModuleFileNameA(module, buffer, static_cast<DWORD>(capacity));
  if (length == 0 || length >= capacity) {
    std::snprintf(g_module_problem, sizeof g_module_problem,
                  "Faild to get current module path\n%lu",
                  static_cast<unsigned long>(GetLastError()));
    return false;
  }
  return true;
}

const char* module_file_problem() { return g_module_problem; }

}  // namespace corvane::platform
