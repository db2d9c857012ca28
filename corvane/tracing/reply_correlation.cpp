#include "tracing/reply_correlation.h"

#include <cstring>
#include <new>

#include "exit/exit_user_area.h"

namespace corvane {

namespace {

bool all_zero(const MQBYTE (&id)[24]) {
  std::uint64_t words[3];
  std::memcpy(words, id, sizeof words);
  return (words[0] | words[1] | words[2]) == 0;
}

// MQ's ids share their first bytes (the queue manager's name): compared
// from their last eight, where they differ.
bool same_id(const MQBYTE (&a)[24], const MQBYTE (&b)[24]) {
  std::uint64_t tail_a, tail_b;
  std::memcpy(&tail_a, a + 16, sizeof tail_a);
  std::memcpy(&tail_b, b + 16, sizeof tail_b);
  return tail_a == tail_b && std::memcmp(a, b, 16) == 0;
}

bool copy_id(char* out, std::size_t size, std::string_view id) {
  if (id.empty() || id.size() >= size) return false;
  std::memcpy(out, id.data(), id.size());
  out[id.size()] = '\0';
  return true;
}

}  // namespace

void remember_get(ExitUserArea& area, const MQMD& md, std::string_view trace_id,
                  std::string_view span_id, std::string_view sampled) {
  if (area.replyCorrelationEnabled == 0) return;
  if (trace_id.empty() || trace_id.size() >= sizeof RememberedGet::trace_id || span_id.empty() ||
      span_id.size() >= sizeof RememberedGet::span_id ||
      sampled.size() >= sizeof RememberedGet::sampled) {
    return;
  }
  if (area.replyCorrelation == nullptr) {
    area.replyCorrelation = new (std::nothrow) ReplyCorrelation();
    if (area.replyCorrelation == nullptr) return;
  }
  ReplyCorrelation& memory = *area.replyCorrelation;
  RememberedGet& get = memory.gets[memory.next];
  std::memcpy(get.msg_id, md.MsgId, sizeof get.msg_id);
  std::memcpy(get.correl_id, md.CorrelId, sizeof get.correl_id);
  copy_id(get.trace_id, sizeof get.trace_id, trace_id);
  copy_id(get.span_id, sizeof get.span_id, span_id);
  copy_id(get.sampled, sizeof get.sampled, sampled);
  if (sampled.empty()) get.sampled[0] = '\0';
  memory.next = (memory.next + 1) % kRememberedGets;
  if (memory.count < kRememberedGets) ++memory.count;
}

const RememberedGet* answered_get(const ExitUserArea& area, const MQMD& md) {
  const ReplyCorrelation* memory = area.replyCorrelation;
  if (memory == nullptr || memory->count == 0 || all_zero(md.CorrelId)) return nullptr;
  for (std::size_t n = 1; n <= memory->count; ++n) {
    const RememberedGet& get = memory->gets[(memory->next + kRememberedGets - n) % kRememberedGets];
    if (same_id(md.CorrelId, get.msg_id)) return &get;
    if (!all_zero(get.correl_id) && same_id(md.CorrelId, get.correl_id)) return &get;
  }
  return nullptr;
}

void release_reply_correlation(ExitUserArea& area) {
  delete area.replyCorrelation;
  area.replyCorrelation = nullptr;
}

}  // namespace corvane
