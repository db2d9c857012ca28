// The API exit stanzas of a qm.ini or mqs.ini: the ones that load
// corvane (ApiExitLocal, ApiExitCommon or ApiExitTemplate naming it or its
// module), each with Name, Function=EntryPoint, Module and Sequence.
#pragma once

#include <string>
#include <vector>

#include "check_report.h"
#include "mq_ini.h"

namespace corvane::check {

// Checks the stanzas; returns the modules corvane's stanzas name, as MQ
// reads their paths (for the module and agent checks).
std::vector<std::string> report_exit_stanzas(const std::vector<IniStanza>& stanzas,
                                             const std::string& file, CheckReport& report);

}  // namespace corvane::check
