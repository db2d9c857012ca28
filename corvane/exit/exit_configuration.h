// Filling and releasing a connection's ExitUserArea.
#pragma once

#include "agent/agent_interface.h"
#include "exit/exit_user_area.h"
#include "util/malloc_ptr.h"

namespace corvane {

// Fills a zeroed record from the agent's configuration, in the order the
// agent is asked, and compiles the destination patterns. Returns the
// configured header names with their blanks removed (the record keeps its
// own tokens), for the debug banner; may be null.
MallocPtr<char> configure_exit_user_area(ExitUserArea& area, AgentHandle agent);

// Releases everything the record owns, and the record.
void release_exit_user_area(ExitUserArea* area);

}  // namespace corvane
