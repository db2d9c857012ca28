// The shared directory the agent writes its traces, metrics and log into.
#pragma once

namespace corvane {

// The directory the agent writes its traces into: MERIDOX_IBMMQ_TRACE_DIR,
// or /tmp/ibmmqtrace.
const char* trace_directory_path();

// Creates the trace directory, shared by every user of the machine like
// /tmp, when it does not exist. Errors are ignored: the exit itself writes
// nothing there.
void prepare_trace_directory();

}  // namespace corvane
