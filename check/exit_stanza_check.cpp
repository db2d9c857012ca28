/*
 * Picks the API exit stanzas out of an ini file already parsed, sets aside those that load some
 * other exit, and checks the attributes of the rest one after the other. Findings go straight to
 * the report, while the module paths are gathered and returned, so that the caller can test the
 * files themselves. A stanza counts as good when the report's number of problems has not moved
 * during its checks.
 */
#include "exit_stanza_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "module_check.h"
#include "transport/otlp_response.h"

namespace corvane::check {

namespace {

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool is_api_exit_stanza(const IniStanza& stanza) {
  const std::string name = lower(stanza.name);
  return name == "apiexitlocal" || name == "apiexitcommon" || name == "apiexittemplate";
}

// A stanza of ours names corvane, or loads a module called corvane.
bool loads_corvane(const IniStanza& stanza) {
  // Either match is enough: with Name=corvnae and Module=/opt/x/corvane_r.so the stanza still
  // counts as corvane's, so its attributes are checked instead of it passing for another exit.
  const std::string name = lower(stanza.value("Name").value_or(""));
  const std::string module =
      lower(std::filesystem::path(stanza.value("Module").value_or("")).filename().string());
  return name == "corvane" || module.starts_with("corvane");
}

std::string where(const std::string& file, const IniStanza& stanza) {
  return halyard::loggable_text(file) + ":" + std::to_string(stanza.line) + " " + stanza.name;
}

// Digits only: empty text, a sign or a blank gives false, so "100" passes and "-5" does not.
bool is_number(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::vector<std::string> report_exit_stanzas(const std::vector<IniStanza>& stanzas,
                                             const std::string& file, CheckReport& report) {
  report.section("API exit stanzas in " + halyard::loggable_text(file));
  std::vector<std::string> modules;
  bool found = false;
  for (const IniStanza& stanza : stanzas) {
    if (!is_api_exit_stanza(stanza)) continue;
    if (!loads_corvane(stanza)) {
      report.line(where(file, stanza) + ": another exit, Name=" +
                  halyard::loggable_text(stanza.value("Name").value_or("?")) +
                  " Sequence=" + halyard::loggable_text(stanza.value("Sequence").value_or("?")));
      continue;
    }
    // Set before the attributes are checked, so a corvane stanza with problems does not also bring
    // the "no stanza loads corvane" problem at the end.
    found = true;
    const std::string at = where(file, stanza);
    const auto name = stanza.value("Name");
    const auto function = stanza.value("Function");
    const auto module = stanza.value("Module");
    const auto sequence = stanza.value("Sequence");
    const int before = report.problems();
    if (!name || name->empty()) report.problem(at + ": has no Name= (MQ requires one)");
    if (!function) {
      report.problem(at + ": has no Function=; corvane's is Function=EntryPoint");
    } else if (*function != "EntryPoint") {
      report.problem(at + ": Function=" + halyard::loggable_text(*function) +
                     ", but corvane's entry point is EntryPoint (the name is case-sensitive)");
    }
    if (!sequence || !is_number(*sequence)) {
      report.problem(at + ": Sequence=" + halyard::loggable_text(sequence.value_or("")) +
                     " is not a number (it orders the API exits)");
    }
    if (!module || module->empty()) {
      report.problem(at + ": has no Module= (the path of corvane.so)");
    } else {
      // Kept even when another attribute of the stanza is wrong, so the module still gets its own
      // check.
      modules.push_back(module_path_as_mq_reads(*module));
    }
    // An unchanged count means that name, sequence and module all hold a value, which the
    // dereferences below depend on. A new check that lets one of them be absent must not leave the
    // count as it was.
    if (report.problems() == before) {
      report.line(at + ": Name=" + halyard::loggable_text(*name) +
                  " Function=EntryPoint Sequence=" + *sequence +
                  " Module=" + halyard::loggable_text(*module));
    }
    if (lower(stanza.name) == "apiexittemplate") {
      report.line(at + ": a template is copied into queue managers created from now on only");
    }
  }
  if (!found) {
    report.problem(
        "no ApiExitLocal, ApiExitCommon or ApiExitTemplate stanza loads corvane "
        "(Module=<path>/corvane.so, Function=EntryPoint)");
  }
  return modules;
}

}  // namespace corvane::check
