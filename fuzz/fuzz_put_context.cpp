// Incoming trace context taken from a message by the put path: traceparent,
// tracestate and the X_MERIDOX properties, on the application's handle or in
// the message data, in both span formats. The outgoing properties must fit
// their buffers and the finished span's tag document must be valid JSON.
#include <cstdint>
#include <cstring>

#include "exit_under_fuzz.h"
#include "fuzz_input.h"
#include "mq/mq_constants.h"
#include "tracing/put_span_completion.h"
#include "tracing/put_span_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& exit = fuzzing::ExitUnderFuzz::instance();
  exit.reset();
  const fuzzing::Fields in(data, size);
  const unsigned char mode = in.byte(0);
  ExitUserArea* area = exit.area();
  area->spanFormat = (mode & 1) ? 2 : 1;
  area->correlationEnabled = (mode >> 1) & 1;
  area->destTracingLevel = (mode & 4) ? 2 : ((mode & 8) ? 6 : 3);
  area->objectType = (mode & 16) ? MQOT_TOPIC : MQOT_Q;

  auto& connection = exit.connection();
  const MQHMSG original = connection.create_message_handle();
  const MQHMSG on_app = (mode & 32) ? original : exit.exit_handle();
  const char* names[] = {"traceparent", "tracestate", "X_MERIDOX_L", "X_MERIDOX_T", "X_MERIDOX_S"};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!in.has(i + 1)) continue;
    const MQHMSG target = i < 2 ? on_app : exit.exit_handle();
    connection.set_property(target, mqsim::string_property(names[i], in.text(i + 1)));
  }
  MQPMO pmo{};
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 3;
  pmo.OriginalMsgHandle = original;
  MQPMO* ppmo = &pmo;
  MQHCONN hconn = connection.hconn();
  PutBeforeTraceFunction(&exit.parms(MQXR_BEFORE, MQXF_PUT), &hconn, &ppmo);

  // What the exit wrote (not what the message brought) fits its buffers.
  for (const auto& call : connection.mq_calls()) {
    if (call.function != "MQSETMP") continue;
    const std::size_t limit = call.name == "dunrik.spanctx" ? 192
                              : call.name == "traceparent"  ? 80
                              : call.name == "tracestate"   ? 256
                                                            : 48;
    if (call.value.size() >= limit) std::abort();
  }

  MQMD md{};
  std::memcpy(md.StrucId, "MD  ", 4);
  md.Version = 2;
  MQLONG length = 0, cc = 0, rc = 0;
  PutAfterTraceFunction(&md, &pmo, &exit.parms(MQXR_AFTER, MQXF_PUT), &exit.context(), &length, &cc,
                        &rc, &hconn);
  fuzzing::require_valid_documents(exit.agent());
  connection.delete_message_handle(original);
  return 0;
}
