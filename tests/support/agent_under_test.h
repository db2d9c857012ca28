// Access from a test to the agent library that the exit loads: the same
// file opened twice gives the same instance.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "recording_agent.h"

namespace testsupport {

inline recording::RecordingAgent& recording_agent_at(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW);
  if (library == nullptr) throw std::runtime_error("cannot open " + path + ": " + dlerror());
  auto* instance_of = reinterpret_cast<recording::RecordingAgent* (*)()>(
      dlsym(library, "recording_agent_instance"));
  if (instance_of == nullptr) throw std::runtime_error(path + " is not the recording agent");
  return *instance_of();
}

}  // namespace testsupport
