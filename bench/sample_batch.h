// A batch of spans as the exporter takes them from the exit: puts and gets
// in turn, in both tag formats, each message with its own id and put time,
// as the exit writes them. Shared by the benchmarks that encode spans.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/span_data.h"
#include "sample_tag_documents.h"
#include "trace/ids.h"

namespace bench {

// A document with the value of key replaced by value.
inline std::string with_value(std::string document, std::string_view key,
                              const std::string& value) {
  const std::string opening = "\"" + std::string(key) + "\":\"";
  const std::size_t at = document.find(opening);
  if (at == std::string::npos) return document;
  const std::size_t start = at + opening.size();
  return document.replace(start, document.find('"', start) - start, value);
}

inline std::vector<halyard::SpanData> sample_batch() {
  const char* documents[] = {bench::kNativePut, bench::kNativeGet, bench::kMessagingPut,
                             bench::kMessagingGet};
  std::vector<halyard::SpanData> batch(512);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    halyard::SpanData& span = batch[i];
    span.name = i % 2 == 0 ? "PUT APP.Q" : "GET APP.Q";
    span.kind = i % 2 == 0 ? 3 : 4;
    span.start_micros = 1765700000000000;
    span.end_micros = span.start_micros + 120;
    span.trace_id = halyard::new_trace_id();
    span.span_id = halyard::new_span_id();
    span.parent_span_id = halyard::new_span_id();
    char message_id[64];
    std::snprintf(message_id, sizeof message_id, "414D5120514D31202020202020202020%016zX", i / 2);
    char put_time[24];
    std::snprintf(put_time, sizeof put_time, "%08zu", 10533874 + i / 2);
    std::string tags = documents[i % 4];
    for (const char* key : {"MQMDMsgId", "messaging.ibmmq.mqmd.message_id"}) {
      tags = with_value(tags, key, message_id);
    }
    for (const char* key : {"MQMDPutTime", "messaging.ibmmq.mqmd.put_time"}) {
      tags = with_value(tags, key, put_time);
    }
    span.tags = tags;
    span.endpoint_id = "APP.Q-QM1-mqhost01";
  }
  return batch;
}

}  // namespace bench
