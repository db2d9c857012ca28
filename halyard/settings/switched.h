// A value that the application's threads read while halyard's own thread
// replaces it: the settings in effect, the sampler, the span exporters.
//
// Threading: hold() may be called from any number of threads at once; it
// never blocks and never allocates (two atomic counts and two loads).
// replace() is called by one thread at a time (the caller serialises it):
// it publishes the new value at once and then waits until no thread holds
// the old one, so that what it returns is the caller's alone, to retire as
// it pleases. A holder is meant to be short (one call of the exit's); the
// wait yields while it lasts.
//
// Two slots and a count of holders each: a reader counts itself in on the
// slot it saw as current and checks that it still is, so that once the
// writer has published the other slot and seen the old one's count reach
// zero, no reader can still be looking at it (every access is sequentially
// consistent, which that argument needs). Each count is kept in stripes,
// one cache line each, a thread counting on its own: application threads
// that hand spans over at once do not pass one line between their cores
// (one shared count cost a hold 9 ns on one thread and 146 ns of CPU on
// each of eight). The writer sums the stripes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace halyard {

template <typename T>
class Switched {
 public:
  explicit Switched(std::unique_ptr<T> first) { slots_[0] = std::move(first); }
  Switched(const Switched&) = delete;
  Switched& operator=(const Switched&) = delete;

  // The value current when hold() was called, kept from being replaced
  // until the Held goes.
  class Held {
   public:
    Held(Held&& other) noexcept
        : value_(std::exchange(other.value_, nullptr)),
          users_(std::exchange(other.users_, nullptr)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (users_ != nullptr) users_->fetch_sub(1);
    }
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    T* get() const { return value_; }

   private:
    friend class Switched;
    Held(T* value, std::atomic<std::uint32_t>* users) : value_(value), users_(users) {}
    T* value_;
    std::atomic<std::uint32_t>* users_;
  };

  Held hold() const {
    const std::size_t stripe = own_stripe();
    for (;;) {
      const unsigned slot = current_.load();
      std::atomic<std::uint32_t>& users = users_[slot][stripe].count;
      users.fetch_add(1);
      if (current_.load() == slot) return Held(slots_[slot].get(), &users);
      users.fetch_sub(1);  // replaced meanwhile: take the new one
    }
  }

  // Publishes next and returns the value it replaced once no thread holds
  // it. The caller must not hold a value of this Switched itself.
  std::unique_ptr<T> replace(std::unique_ptr<T> next) {
    const unsigned old = current_.load();
    const unsigned fresh = 1 - old;
    slots_[fresh] = std::move(next);
    current_.store(fresh);
    for (int spins = 0; holders(old) != 0; ++spins) {
      if (spins < 64) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    return std::move(slots_[old]);
  }

  // fork(): the child has only the forking thread, which holds nothing, so
  // a count left by a thread of the parent would never fall.
  void forget_holders_after_fork() {
    for (auto& stripes : users_) {
      for (auto& stripe : stripes) stripe.count.store(0);
    }
  }

 private:
  static constexpr std::size_t kStripes = 16;
  struct alignas(64) Stripe {
    std::atomic<std::uint32_t> count{0};
  };
  // A thread's stripe, from where its stack is: threads' stacks lie apart,
  // while one thread's holds come from frames within a few kilobytes of
  // each other. (A thread_local would cost a call on every hold in a
  // library loaded at run time.) Two threads may share a stripe, and a
  // thread may count on two: only the speed depends on it, since a Held
  // keeps the very count it raised and the writer sums them all.
  static std::size_t own_stripe() {
    int probe = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(&probe) >> 16;
    return static_cast<std::size_t>((at * 0x9E3779B97F4A7C15ULL) >> 60);
  }
  static_assert(kStripes == 16, "the stripe is the top four bits of the hash");
  std::uint64_t holders(unsigned slot) const {
    std::uint64_t sum = 0;
    for (const Stripe& stripe : users_[slot]) sum += stripe.count.load();
    return sum;
  }

  std::array<std::unique_ptr<T>, 2> slots_;
  mutable std::array<std::array<Stripe, kStripes>, 2> users_{};
  std::atomic<unsigned> current_{0};
};

}  // namespace halyard
