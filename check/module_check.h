// What MQ and the exit would load: the exit module a stanza names (it
// loads, and has the entry point MQ calls), and the agent library the
// exit would find for it, in the exit's own order of places
// (build_agent_candidates), with every function the exit binds.
#pragma once

#include <string>

#include "check_report.h"

namespace corvane::check {

// The module beside this command as the install lays it out: ../lib on
// Linux, the same directory on Windows.
std::string installed_module_path();

// How MQ reads a Module= value: a name without a directory is looked for
// in MQ's 64-bit exit directory.
std::string module_path_as_mq_reads(const std::string& module);

// Checks that module exists, loads and exports EntryPoint.
void report_module(const std::string& module, CheckReport& report);

// The halyard the exit of module would load, checked; its directory, or
// empty when none would be found.
std::string report_agent_for(const std::string& module, CheckReport& report);

}  // namespace corvane::check
