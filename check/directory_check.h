// halyard's trace directory and the directories of its files, checked as
// halyard checks them when it opens them (files/own_file.h), without
// creating or opening anything: a directory halyard would refuse, one
// that is missing, and a file of halyard's name that it would refuse.
#pragma once

#include "check_report.h"
#include "settings/options.h"

namespace corvane::check {

void report_directories(const halyard::Options& options, CheckReport& report);

}  // namespace corvane::check
