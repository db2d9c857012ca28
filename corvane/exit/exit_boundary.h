// MQ calls the exit's functions from C. An exception escaping one would end
// the application or queue-manager process, so every exported function runs
// its body through run_guarded.
#pragma once

namespace corvane {

template <typename Body>
void run_guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    // Nothing can be reported from here: the exit steps aside and the
    // application's call goes on unchanged.
  }
}

}  // namespace corvane
