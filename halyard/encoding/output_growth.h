// How the encoders' reused request strings grow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace halyard {

// The size a request string takes when it must hold at least `needed`
// bytes. Within the room made for it (its capacity) it grows a little at
// a time, so that only the pages written are touched; beyond that, it
// doubles.
inline std::size_t grown_size(const std::string& out, std::size_t needed) {
  constexpr std::size_t kStep = 64 * 1024;
  if (needed <= out.capacity()) return std::min(needed + kStep, out.capacity());
  return std::max(out.size() * 2, needed + kStep);
}

}  // namespace halyard
