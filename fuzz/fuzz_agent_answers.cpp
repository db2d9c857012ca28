// The agent's answers to the span-context requests of a put: whatever the
// agent says, the exit writes only what fits and never a broken document.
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
  exit.area()->spanFormat = (mode & 1) ? 2 : 1;
  exit.area()->objectType = (mode & 2) ? MQOT_TOPIC : MQOT_Q;
  exit.area()->correlationEnabled = 1;
  exit.agent().edit_script([&](recording::Script& s) {
    s.spanctx_answers.push_back(
        {(mode & 4) ? 1 : 0, in.has(1) ? recording::Text(in.text(1)) : std::nullopt});
    s.spanctx_answers.push_back(
        {(mode & 8) ? 1 : 0, in.has(2) ? recording::Text(in.text(2)) : std::nullopt});
  });
  MQPMO pmo{};
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 3;
  MQPMO* ppmo = &pmo;
  MQHCONN hconn = exit.connection().hconn();
  PutBeforeTraceFunction(&exit.parms(MQXR_BEFORE, MQXF_PUT), &hconn, &ppmo);
  for (const auto& call : exit.connection().mq_calls()) {
    if (call.function == "MQSETMP" && call.value.size() >= 256) std::abort();
  }

  MQMD md{};
  MQLONG length = 0, cc = 0, rc = 0;
  PutAfterTraceFunction(&md, &pmo, &exit.parms(MQXR_AFTER, MQXF_PUT), &exit.context(), &length, &cc,
                        &rc, &hconn);
  fuzzing::require_valid_documents(exit.agent());
  return 0;
}
