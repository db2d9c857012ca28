#include "pipeline/span_ring.h"

#include <algorithm>
#include <bit>

namespace halyard {

namespace {

constexpr std::uint64_t kIndexMask = 0xffffffffu;

std::uint64_t stack_top(std::uint64_t previous, std::uint32_t index) {
  return (((previous >> 32) + 1) << 32) | index;
}

}  // namespace

SpanRing::SpanRing(std::size_t limit)
    : limit_(limit > 0 ? limit : 1),
      mask_(std::bit_ceil(static_cast<std::uint64_t>(limit_)) - 1),
      slots_(std::make_unique<Slot[]>(mask_ + 1)),
      chunks_(std::make_unique<std::atomic<Chunk*>[]>(chunk_count())),
      next_free_(std::make_unique<std::atomic<std::uint32_t>[]>(limit_)) {
  reset();
}

SpanRing::~SpanRing() {
  for (std::size_t i = 0; i < chunk_count(); ++i) delete chunks_[i].load();
}

const SpanData& SpanRing::span_of(const Slot& slot) const {
  static const SpanData kNoSpan;
  return slot.span == kNone ? kNoSpan : span_at(slot.span);
}

// Inlined into take_span: the hand-off pays no call for it.
__attribute__((always_inline)) inline std::uint32_t SpanRing::pop_free() {
  std::uint64_t top = free_top_.load(std::memory_order_acquire);
  for (;;) {
    const auto index = static_cast<std::uint32_t>(top & kIndexMask);
    if (index == kNone) return kNone;
    const std::uint32_t next = next_free_[index].load(std::memory_order_relaxed);
    if (free_top_.compare_exchange_weak(top, stack_top(top, next), std::memory_order_acquire)) {
      return index;
    }
  }
}

std::uint32_t SpanRing::take_span() {
  const std::uint32_t index = pop_free();
  if (index == kNone) [[unlikely]]
    return make_spans();
  return index;
}

std::uint32_t SpanRing::make_spans() {
  std::lock_guard lock(making_);
  // Another thread may have made some meanwhile.
  if (const std::uint32_t index = pop_free(); index != kNone) return index;
  // Positions claimed never outnumber the limit, nor spans taken: this
  // chunk is within it.
  const std::uint32_t first = made_;
  chunks_[first / kChunk].store(new Chunk, std::memory_order_release);
  made_ = std::min<std::uint32_t>(first + kChunk, static_cast<std::uint32_t>(limit_));
  // The rest are free, the lowest on top.
  if (made_ - 1 > first) {
    for (std::uint32_t index = first + 1; index < made_ - 1; ++index) {
      next_free_[index].store(index + 1, std::memory_order_relaxed);
    }
    give_back(first + 1, made_ - 1);
  }
  return first;
}

void SpanRing::give_back(std::uint32_t first, std::uint32_t last) {
  std::uint64_t top = free_top_.load(std::memory_order_relaxed);
  do {
    next_free_[last].store(static_cast<std::uint32_t>(top & kIndexMask), std::memory_order_relaxed);
  } while (!free_top_.compare_exchange_weak(top, stack_top(top, first), std::memory_order_release));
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
  // The spans go back as one chain, the last released on top as if given
  // back one by one: one swap of the top instead of one a span, so that
  // the line the application's threads take spans from stays theirs while
  // the exporter releases a step of them. The spans go back before their
  // positions are free, so that a position claimed always finds one.
  std::uint32_t first = kNone;
  std::uint32_t last = kNone;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t span = slots_[(consumed_ + i) & mask_].span;
    if (span == kNone) continue;
    if (first == kNone) {
      last = span;
    } else {
      next_free_[span].store(first, std::memory_order_relaxed);
    }
    first = span;
  }
  if (first != kNone) give_back(first, last);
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
  // Every span made is free, the first first, so that the first ones
  // taken are the ones taken again.
  for (std::uint32_t i = 0; i < made_; ++i) {
    next_free_[i].store(i + 1 < made_ ? i + 1 : kNone, std::memory_order_relaxed);
  }
  free_top_.store(made_ > 0 ? 0 : kNone, std::memory_order_relaxed);
  consumed_ = 0;
  enqueued_.store(0, std::memory_order_relaxed);
  released_.store(0, std::memory_order_release);
}

}  // namespace halyard
