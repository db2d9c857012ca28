// The queue between the application's threads and the exporter: a bounded
// ring of positions, filled by any number of threads at once without a
// lock (a position is claimed with one compare-and-swap), emptied in order
// by one exporter thread. The spans themselves live in a pool beside the
// ring, taken and given back last in, first out: the spans that the queue
// holds at once, not every one it has gone round, keep their strings, so a
// queue that is seldom more than a batch deep keeps the memory of a batch
// and not of its whole capacity. The pool is made 64 spans at a time, as
// the queue first grows that deep. A span taken again keeps its strings:
// once the pool has warmed, handing a span over copies its bytes into
// memory that is already there and allocates nothing.
//
// Threading: try_push from any thread; everything else from the one
// consumer (or under the owner's lock when nobody else can run, as after
// fork()).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "encoding/span_data.h"

namespace halyard {

class SpanRing {
 public:
  // Holds at most limit spans.
  explicit SpanRing(std::size_t limit);
  ~SpanRing();
  SpanRing(const SpanRing&) = delete;
  SpanRing& operator=(const SpanRing&) = delete;

  // Claims a position, lets fill write the span and publishes it; returns
  // the span's position (its number since the start). Nothing, without
  // calling fill, when the ring holds limit spans.
  template <typename Fill>
  std::optional<std::uint64_t> try_push(Fill&& fill) {
    std::uint64_t position = enqueued_.load(std::memory_order_relaxed);
    for (;;) {
      if (position - released_.load(std::memory_order_acquire) >= limit_) return std::nullopt;
      Slot& slot = slots_[position & mask_];
      const std::uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
      if (sequence == position) {
        if (enqueued_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          // Positions claimed and not released never outnumber the limit,
          // and the consumer gives a span back before its position: there
          // is always one to take, or room to make one.
          std::uint32_t index = kNone;
          try {
            index = take_span();
            fill(span_at(index));
          } catch (...) {
            // No memory for the span: the position still goes to the
            // consumer, as a span without a trace id, which the export
            // leaves out and counts, so that the queue does not stop at it.
            if (index != kNone) span_at(index).trace_id.clear();
            slot.span = index;
            slot.sequence.store(position + 1, std::memory_order_release);
            throw;
          }
          slot.span = index;
          slot.sequence.store(position + 1, std::memory_order_release);
          return position;
        }
      } else if (sequence < position) {
        return std::nullopt;  // the slot is not free yet
      } else {
        position = enqueued_.load(std::memory_order_relaxed);
      }
    }
  }

  // Spans taken so far (the position of the next one).
  std::uint64_t enqueued() const { return enqueued_.load(std::memory_order_acquire); }
  // Spans claimed and not yet released: from any thread.
  std::uint64_t size() const { return enqueued() - released_.load(std::memory_order_acquire); }
  // Spans the consumer has released: the consumer's own count.
  std::uint64_t consumed() const { return consumed_; }

  // The consumer: how many spans from the front are ready, at most max.
  std::size_t ready(std::size_t max) const;
  // The i-th span from the front; i below what ready() said.
  const SpanData& front(std::size_t i) const { return span_of(slots_[(consumed_ + i) & mask_]); }
  // Gives the first n spans back to the producers.
  void release(std::size_t n);

  // Empties the ring at once; nobody else may use it meanwhile.
  void reset();

 private:
  struct Slot {
    std::atomic<std::uint64_t> sequence{0};
    std::uint32_t span = 0;  // the pool's span that the position holds
  };
  // The pool's free spans are a stack: its top (the index in the low half,
  // a count of changes in the high half, so that a thread that read an old
  // top cannot swap it in after others took and gave back that span), and
  // each free span's next.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // The top free span, taken off the stack; kNone when there is none.
  std::uint32_t pop_free();
  std::uint32_t take_span();
  // Puts the chain first..last (linked by next_free_) on top of the free
  // spans.
  void give_back(std::uint32_t first, std::uint32_t last);
  // When the free spans run out: makes the next 64 (under a lock; no more
  // than the limit) and takes one of them.
  std::uint32_t make_spans();

  static constexpr std::uint32_t kChunk = 64;
  std::size_t chunk_count() const { return (limit_ + kChunk - 1) / kChunk; }
  struct Chunk {
    SpanData spans[kChunk];
  };
  SpanData& span_at(std::uint32_t index) const {
    return chunks_[index / kChunk].load(std::memory_order_acquire)->spans[index % kChunk];
  }
  // The span at a position: none (an empty one) where none could be taken.
  const SpanData& span_of(const Slot& slot) const;

  std::size_t limit_;
  std::uint64_t mask_;
  std::unique_ptr<Slot[]> slots_;
  // The pool's chunks, made as needed and kept to the end.
  std::unique_ptr<std::atomic<Chunk*>[]> chunks_;
  std::mutex making_;
  std::uint32_t made_ = 0;  // spans made; under making_
  std::unique_ptr<std::atomic<std::uint32_t>[]> next_free_;
  alignas(64) std::atomic<std::uint64_t> free_top_{kNone};
  alignas(64) std::atomic<std::uint64_t> enqueued_{0};
  alignas(64) std::atomic<std::uint64_t> released_{0};
  std::uint64_t consumed_ = 0;  // the consumer's own
};

}  // namespace halyard
