#include "diag/dumps.h"

extern "C" void DumpParms(PMQAXP /*pExitParms*/) {}

extern "C" void DumpContext(AgentHandle /*agent*/, PMQAXC /*pExitContext*/) {}
