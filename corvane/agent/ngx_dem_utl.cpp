#include "agent/ngx_dem_utl.h"

#include "agent/glue.h"

extern "C" {

const char kAgentProductName[] = "IBM-MQ";
const char kExitBuildIdentity[] = "3.1.11-202408211048-fa268c2";
const char kAgentBuildIdentity[] = "3.1.11-202408211048-fa268c2(pinewell)";

dem_ctx make_dem_ctx(FILE* stream, int flags) {
  dem_ctx ctx{};
  ctx.flags = flags;
  ctx.reserved = nullptr;
  ctx.err_stream = stream;
  return ctx;
}

int dem_init_process(AgentHandle agent, FILE* stream, const char* qmgr_name) {
  dem_ctx ctx = make_dem_ctx(stream, 0);
  const int rc = mq_i_start_agent(agent, &ctx, kAgentProductName, qmgr_name, kAgentBuildIdentity);
  if (rc == 0) {
    mq_i_log(agent, AGENT_LOG_DEBUG, "Trace library loaded.");
    return 0;
  }
  if (stream != nullptr) std::fputs("ERROR - Failed to start mq exit...\n", stream);
  return -1;
}

void mq_demlog(void* /*ctx*/, const char* text) {
  std::printf("%s\n", text != nullptr ? text : "");
  std::fflush(stdout);
}

}  // extern "C"
