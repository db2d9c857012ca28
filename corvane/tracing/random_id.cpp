#include "tracing/random_id.h"

#include <atomic>

#include "util/clock.h"
#include "util/platform.h"

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint64_t kAlphabetSize = sizeof kAlphabet - 1;
constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ULL;

// A SplitMix64 sequence over one atomic counter: every draw on every thread
// gets its own counter value, so no two draws repeat and no lock is needed.
std::atomic<std::uint64_t> g_counter{0};
std::atomic<bool> g_seeded{false};

void seed_once() {
  if (g_seeded.load(std::memory_order_acquire)) return;
  std::uint64_t seed = 0;
  if (!corvane::platform::read_entropy(&seed, sizeof seed)) {
    seed = static_cast<std::uint64_t>(getMicroTime()) ^ reinterpret_cast<std::uintptr_t>(&seed);
  }
  std::uint64_t expected = 0;
  g_counter.compare_exchange_strong(expected, seed);
  g_seeded.store(true, std::memory_order_release);
}

std::uint64_t next_random() {
  std::uint64_t z = g_counter.fetch_add(kGamma, std::memory_order_relaxed) + kGamma;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

extern "C" void GenerateRondomId(uint64_t length, char* out) {
  if (out == nullptr) return;
  seed_once();
  // Each 64-bit draw yields twelve characters (36^12 < 2^64).
  std::uint64_t bits = 0;
  int left = 0;
  for (uint64_t i = 0; i < length; ++i) {
    if (left == 0) {
      bits = next_random();
      left = 12;
    }
    out[i] = kAlphabet[bits % kAlphabetSize];
    bits /= kAlphabetSize;
    --left;
  }
  out[length] = '\0';
}

void corvane::random_span_id(char (&out)[17]) {
  seed_once();
  std::uint64_t bits = 0;
  while (bits == 0) bits = next_random();
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    out[i] = kHex[bits & 0xF];
    bits >>= 4;
  }
  out[16] = '\0';
}
