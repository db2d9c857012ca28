// The recording agent: a halyard.so for tests. Tests script its answers
// (configuration values, span-context and span results) and read back every
// call the exit made, with deep copies of what it was given.
//
// Both the agent library and the test program compile this header; the test
// reaches the library's one instance through recording_agent_instance(),
// looked up with dlsym (see agent_under_test.h). Everything here is inline
// so that neither side links the other.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_interface.h"

namespace recording {

using Text = std::optional<std::string>;

inline Text copy_text(const char* text) { return text != nullptr ? Text(text) : std::nullopt; }

struct Answer {
  int status = 0;
  Text response;
};

struct RecordedRequest {
  Text name;
  int32_t kind = 0;
  int64_t startTime = 0;
  int64_t endTime = 0;
  Text traceId;
  Text parentSpanId;
  Text spanId;
  Text sampled;
  Text tags;
  Text endpointId;
  int64_t callStartTime = 0;
  int64_t processEndTime = 0;
  uint64_t tagsLength = 0;
  // A length given is the document's own (strlen).
  bool tagsLengthRight = true;
  std::array<uint64_t, 19> words{};  // the raw record, for the unused words

  static RecordedRequest of(const SpanRequest* request) {
    RecordedRequest copy;
    if (request == nullptr) return copy;
    copy.name = copy_text(request->name);
    copy.kind = request->kind;
    copy.startTime = request->startTime;
    copy.endTime = request->endTime;
    copy.traceId = copy_text(request->traceId);
    copy.parentSpanId = copy_text(request->parentSpanId);
    copy.spanId = copy_text(request->spanId);
    copy.sampled = copy_text(request->sampled);
    copy.tags = copy_text(request->tags);
    copy.endpointId = copy_text(request->endpointId);
    copy.callStartTime = request->callStartTime;
    copy.processEndTime = request->processEndTime;
    copy.tagsLength = request->tagsLength;
    copy.tagsLengthRight =
        request->tagsLength == 0 ||
        (request->tags != nullptr && std::strlen(request->tags) == request->tagsLength);
    static_assert(sizeof copy.words == sizeof(SpanRequest));
    std::memcpy(copy.words.data(), request, sizeof(SpanRequest));
    return copy;
  }
};

struct Call {
  std::string function;
  std::vector<Text> texts;       // string arguments, in order
  std::vector<int64_t> numbers;  // integer arguments, in order
  AgentHandle agent = nullptr;
  std::optional<RecordedRequest> request;
};

struct LogLine {
  int level;
  std::string text;
};

// The agent's configuration answers. An absent Text makes the function
// return null; host_name absent leaves i_read_cfg's buffer untouched.
struct Script {
  int span_format = 1;
  int log_level = 1;
  int monitor_level = 3;  // normal
  int pubsub_support = 1;
  int start_result = 0;
  int flush_result = 0;
  Text host_name = std::string("agent-host");
  Text headers;
  Text dest_off;
  Text dest_quiet;
  Text dest_normal;
  Text dest_debug;
  Text streaming_queues;   // absent: i_read_cfg leaves the buffer untouched
  Text reply_correlation;  // absent: i_read_cfg does not know the key
  // Scripted results, used in order; when empty, the agent answers as a
  // simple working agent would.
  std::deque<Answer> spanctx_answers;
  std::deque<Answer> span_answers;
};

class RecordingAgent {
 public:
  void reset(Script script = {}) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    calls_.clear();
    log_.clear();
    generated_ = 0;
  }

  template <typename Edit>
  void edit_script(Edit&& edit) {
    std::lock_guard lock(mutex_);
    edit(script_);
  }

  Script script() const {
    std::lock_guard lock(mutex_);
    return script_;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::vector<Call> calls_of(std::string_view function) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> found;
    for (const auto& call : calls_) {
      if (call.function == function) found.push_back(call);
    }
    return found;
  }

  std::size_t count(std::string_view function) const { return calls_of(function).size(); }

  // Names of the calls in order, without the log calls.
  std::vector<std::string> call_sequence() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) {
      if (call.function != "i_log") names.push_back(call.function);
    }
    return names;
  }

  std::vector<LogLine> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    for (const auto& line : log()) texts.push_back(line.text);
    return texts;
  }

  // Used by the agent's functions.
  void record(Call call) {
    std::lock_guard lock(mutex_);
    if (call.function == "i_log" && !call.texts.empty() && !call.numbers.empty()) {
      log_.push_back({static_cast<int>(call.numbers[0]), call.texts[0].value_or("")});
    }
    calls_.push_back(std::move(call));
  }

  Answer next_spanctx_answer(const SpanRequest* request) {
    std::lock_guard lock(mutex_);
    if (!script_.spanctx_answers.empty()) {
      Answer answer = script_.spanctx_answers.front();
      script_.spanctx_answers.pop_front();
      return answer;
    }
    // A working agent: continue the given trace or start a new one.
    ++generated_;
    char span_id[17];
    std::snprintf(span_id, sizeof span_id, "%016llx",
                  0x5000000000000000ULL + static_cast<unsigned long long>(generated_));
    std::string trace_id;
    std::string parent = "0000000000000000";
    std::string sampled = "1";
    if (request != nullptr && request->traceId != nullptr) {
      trace_id = request->traceId;
      if (request->parentSpanId != nullptr) parent = request->parentSpanId;
      if (request->sampled != nullptr) sampled = request->sampled;
    } else {
      char trace[33];
      std::snprintf(trace, sizeof trace, "%032llx",
                    0x7000000000000000ULL + static_cast<unsigned long long>(generated_));
      trace_id = trace;
    }
    return {0, trace_id + ":" + span_id + ":" + parent + ":" + sampled};
  }

  Answer next_span_answer() {
    std::lock_guard lock(mutex_);
    if (!script_.span_answers.empty()) {
      Answer answer = script_.span_answers.front();
      script_.span_answers.pop_front();
      return answer;
    }
    return {0, std::nullopt};
  }

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::vector<Call> calls_;
  std::vector<LogLine> log_;
  long generated_ = 0;
};

}  // namespace recording

extern "C" recording::RecordingAgent* recording_agent_instance();
