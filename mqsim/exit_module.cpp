#include "exit_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>
#include <string>

namespace mqsim {

namespace {

#if defined(_WIN32)
void* open_module(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) error = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}
void* module_symbol(void* library, const std::string& name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}
void close_module(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* open_module(const std::string& path, std::string& error) {
  // MQ resolves everything at load time, so a module with an unresolved
  // symbol is refused here rather than failing in the middle of a call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown error";
  }
  return library;
}
void* module_symbol(void* library, const std::string& name) { return dlsym(library, name.c_str()); }
void close_module(void* library) { dlclose(library); }
#endif

}  // namespace

std::shared_ptr<ExitModule> ExitModule::load(const ApiExitDefinition& definition) {
  std::string error;
  void* library = open_module(definition.module, error);
  if (library == nullptr) {
    throw std::runtime_error("cannot load exit module " + definition.module + ": " + error);
  }
  void* symbol = module_symbol(library, definition.function);
  if (symbol == nullptr) {
    close_module(library);
    throw std::runtime_error("exit module " + definition.module + " has no function " +
                             definition.function);
  }
  // The library is never closed: an exit module stays loaded for the life of
  // the process, as in MQ, because its agent and threads may outlive every
  // connection.
  return std::shared_ptr<ExitModule>(
      new ExitModule(definition, reinterpret_cast<MQ_INIT_EXIT*>(symbol)));
}

std::shared_ptr<ExitModule> ExitModule::in_process(const ApiExitDefinition& definition,
                                                   MQ_INIT_EXIT* entry) {
  return std::shared_ptr<ExitModule>(new ExitModule(definition, entry));
}

ExitModule::ExitModule(ApiExitDefinition definition, MQ_INIT_EXIT* entry)
    : definition_(std::move(definition)), entry_point_(entry) {}

}  // namespace mqsim
