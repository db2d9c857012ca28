#include "pipeline/span_ring.h"

#include <bit>

namespace halyard {

SpanRing::SpanRing(std::size_t limit)
    : limit_(limit > 0 ? limit : 1),
      mask_(std::bit_ceil(static_cast<std::uint64_t>(limit_)) - 1),
      slots_(std::make_unique<Slot[]>(mask_ + 1)) {
  reset();
}

std::size_t SpanRing::ready(std::size_t max) const {
  std::size_t n = 0;
  while (n < max) {
    const std::uint64_t position = consumed_ + n;
    if (slots_[position & mask_].sequence.load(std::memory_order_acquire) != position + 1) break;
    ++n;
  }
  return n;
}

void SpanRing::release(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t position = consumed_ + i;
    // Free for the lap after this one.
    slots_[position & mask_].sequence.store(position + mask_ + 1, std::memory_order_release);
  }
  consumed_ += n;
  released_.store(consumed_, std::memory_order_release);
}

void SpanRing::reset() {
  for (std::uint64_t i = 0; i <= mask_; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  consumed_ = 0;
  enqueued_.store(0, std::memory_order_relaxed);
  released_.store(0, std::memory_order_release);
}

}  // namespace halyard
