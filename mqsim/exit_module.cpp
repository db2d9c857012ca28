#include "exit_module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace mqsim {

std::shared_ptr<ExitModule> ExitModule::load(const ApiExitDefinition& definition) {
  // MQ resolves everything at load time, so a module with an unresolved
  // symbol is refused here rather than failing in the middle of a call.
  void* library = dlopen(definition.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    throw std::runtime_error("cannot load exit module " + definition.module + ": " +
                             (error != nullptr ? error : "unknown error"));
  }
  void* symbol = dlsym(library, definition.function.c_str());
  if (symbol == nullptr) {
    dlclose(library);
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
