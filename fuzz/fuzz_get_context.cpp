// The "dunrik.spanctx" value a received message carries, with the get's
// descriptor and options from the input: the get path must never read or
// write past a buffer, and its tag document must be valid JSON.
#include <cstdint>
#include <cstring>

#include "exit_under_fuzz.h"
#include "fuzz_input.h"
#include "mq/mq_constants.h"
#include "tracing/get_span.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& exit = fuzzing::ExitUnderFuzz::instance();
  exit.reset();
  const fuzzing::Fields in(data, size);
  exit.area()->spanFormat = (in.byte(0) & 1) ? 2 : 1;
  exit.connection().set_property(exit.exit_handle(),
                                 mqsim::string_property("dunrik.spanctx", in.text(1)));
  MQMD md{};
  in.fill(2, md);
  MQGMO gmo{};
  in.fill(3, gmo);
  MQLONG cc = static_cast<MQLONG>(in.byte(4) % 4) - 1, rc = 2033;
  MQHCONN hconn = exit.connection().hconn();
  GetAfterTraceFunction(&md, &gmo, &exit.parms(MQXR_AFTER, MQXF_GET), &exit.context(), 10, 20, &cc,
                        &rc, &hconn);
  fuzzing::require_valid_documents(exit.agent());
  return 0;
}
