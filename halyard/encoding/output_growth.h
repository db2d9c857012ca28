// How the encoders' reused request strings grow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace halyard {

// The size a request string takes when it must hold at least `needed`
// bytes. Within the room made for it (its capacity) it grows a little at
// a time, so that only the pages written are touched: by what it holds, up
// to 64 KB (a small message written again into its old room is not
// cleared a whole step ahead each time); beyond that, it doubles.
inline std::size_t grown_size(const std::string& out, std::size_t needed) {
  constexpr std::size_t kStep = 64 * 1024;
  constexpr std::size_t kLeast = 256;
  if (needed <= out.capacity()) {
    return std::min(needed + std::clamp(needed, kLeast, kStep), out.capacity());
  }
  return std::max(out.size() * 2, needed + kStep);
}

}  // namespace halyard
