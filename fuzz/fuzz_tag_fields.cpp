// MQ descriptor, options and context fields, destination, host and
// application names, and exposed message properties of any type and size
// going into tag documents: every document must stay valid JSON.
#include <cstdint>
#include <cstring>

#include "exit_under_fuzz.h"
#include "fuzz_input.h"
#include "mq/mq_constants.h"
#include "tracing/get_span.h"
#include "tracing/put_span_completion.h"
#include "tracing/trace_context.h"
#include "util/bounded_format.h"
#include "util/token_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& exit = fuzzing::ExitUnderFuzz::instance();
  exit.reset();
  const fuzzing::Fields in(data, size);
  const unsigned char mode = in.byte(0);
  ExitUserArea* area = exit.area();
  area->spanFormat = (mode & 1) ? 2 : 1;
  area->objectType = (mode & 2) ? MQOT_TOPIC : MQOT_Q;
  corvane::copy_text(area->operationName, sizeof area->operationName, in.text(1).c_str());
  corvane::copy_text(area->qmgrHost, sizeof area->qmgrHost, in.text(2).c_str());

  MQMD md{};
  in.fill(3, md);
  MQPMO pmo{};
  in.fill(4, pmo);
  pmo.Version = 1;  // no handles from the input
  MQGMO gmo{};
  in.fill(5, gmo);
  MQAXC& context = exit.context();
  const MQAXC saved = context;
  in.fill(6, context.ApplName);
  in.fill(7, context.UserId);
  in.fill(8, context.ConnectionName);
  in.fill(9, context.ChannelName);

  // Exposed headers: a property of a type and value from the input.
  static constexpr MQLONG kTypes[] = {
      MQTYPE_NULL,  MQTYPE_BOOLEAN, MQTYPE_BYTE_STRING, MQTYPE_INT8,    MQTYPE_INT16,
      MQTYPE_INT32, MQTYPE_INT64,   MQTYPE_FLOAT32,     MQTYPE_FLOAT64, MQTYPE_STRING};
  const MQLONG type = kTypes[in.byte(10) % 10];
  std::string value = in.text(11);
  const long fixed = mqsim::fixed_size_of(type);
  if (fixed >= 0) value.resize(static_cast<std::size_t>(fixed), '\0');
  mqsim::Property property{"hdr", type, std::vector<unsigned char>(value.begin(), value.end())};
  exit.connection().set_property(exit.exit_handle(), property);
  area->headersToExpose = str_split("hdr,other", ',');

  MQHCONN hconn = exit.connection().hconn();
  MQLONG length = static_cast<MQLONG>(size), cc = (mode & 4) ? 2 : 0, rc = 2085;
  cacheExitTraceContext(area, "0af7651916cd43dd8448eb211c80319c", "b7ad6b7169203331",
                        "0000000000000000", "c8be7c8270314442", "1", 1);
  PutAfterTraceFunction(&md, &pmo, &exit.parms(MQXR_AFTER, MQXF_PUT), &context, &length, &cc, &rc,
                        &hconn);

  exit.connection().set_property(
      exit.exit_handle(),
      mqsim::string_property("dunrik.spanctx",
                             "0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-0000000000000000-"
                             "1-1-c8be7c8270314442-1"));
  GetAfterTraceFunction(&md, &gmo, &exit.parms(MQXR_AFTER, MQXF_GET), &context, 1, 2, &cc, &rc,
                        &hconn);
  freeSplitTokens(area->headersToExpose, getNumOfTokens(area->headersToExpose));
  area->headersToExpose = nullptr;
  context = saved;
  fuzzing::require_valid_documents(exit.agent());
  if (exit.agent().count("i_alloc_span") != 2) std::abort();
  return 0;
}
