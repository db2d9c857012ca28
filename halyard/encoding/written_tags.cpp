#include "encoding/written_tags.h"

namespace halyard {

void WrittenTags::moved(Written& last, std::span<const std::uint16_t> changes) const {
  std::int64_t shift = 0;
  std::size_t next = 0;  // in changes
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < last.ends.size(); ++i) {
    const std::uint32_t old_end = last.ends[i];
    if (next < changes.size() && changes[next] == i) {
      shift += static_cast<std::int64_t>(lengths_[next]) - (old_end - start);
      ++next;
    }
    start = old_end;
    last.ends[i] = static_cast<std::uint32_t>(old_end + shift);
  }
}

}  // namespace halyard
