// Waits for the real agent of an installed exit to export what it was
// given: a disconnect only hands the spans over, so a test that reads the
// backend or the agent's log synchronises here.
#pragma once

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// 0 when every span handed over so far is exported or lost; the wait is at
// most timeout_ms.
inline int wait_for_export(const std::string& agent_path, int timeout_ms = 60000) {
  void* agent = dlopen(agent_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (agent == nullptr) {
    ADD_FAILURE() << "the agent " << agent_path << " is not loaded";
    return -1;
  }
  using FlushWait = int (*)(int);
  auto* flush_wait = reinterpret_cast<FlushWait>(dlsym(agent, "halyard_flush_wait"));
  const int rc = flush_wait != nullptr ? flush_wait(timeout_ms) : -1;
  dlclose(agent);
  EXPECT_EQ(rc, 0) << "spans still queued after " << timeout_ms << " ms";
  return rc;
}

}  // namespace testsupport
