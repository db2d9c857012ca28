#include "scripted_exit.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "async_status.h"
#include "mq/mq_constants.h"
#include "mq/mq_iep.h"
#include "mq/mq_structs.h"

namespace testsupport {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;
std::vector<std::string> g_seen;
char g_changed_data[] = "changed";

std::map<std::string, std::string> script_of(const MQAXP* parms) {
  std::map<std::string, std::string> script;
  const std::string data(parms->ExitData, strnlen(parms->ExitData, sizeof parms->ExitData));
  std::size_t start = 0;
  while (start <= data.size()) {
    std::size_t end = data.find(';', start);
    if (end == std::string::npos) end = data.size();
    std::string token = data.substr(start, end - start);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    if (!token.empty()) {
      const auto equals = token.find('=');
      script[token.substr(0, equals)] = equals == std::string::npos ? "" : token.substr(equals + 1);
    }
    start = end + 1;
  }
  return script;
}

void note(const MQAXP* parms, const char* function) {
  const auto script = script_of(parms);
  const auto name = script.count("name") ? script.at("name") : std::string("exit");
  std::lock_guard lock(g_mutex);
  g_calls.push_back(name + ":" + function + ":" +
                    (parms->ExitReason == MQXR_BEFORE ? "before" : "after"));
}

void answer(MQAXP* parms, const std::map<std::string, std::string>& script,
            const char* response_key, const char* response2_key) {
  if (script.count(response_key)) parms->ExitResponse = std::atoi(script.at(response_key).c_str());
  if (script.count(response2_key)) {
    parms->ExitResponse2 = std::atoi(script.at(response2_key).c_str());
  }
}

void set_string_property(MQAXP* parms, MQHCONN hconn, const std::string& name,
                         const std::string& value) {
  MQSMPO smpo{};
  std::memcpy(smpo.StrucId, "SMPO", 4);
  smpo.Version = 1;
  MQPD pd{};
  std::memcpy(pd.StrucId, "PD  ", 4);
  pd.Version = 1;
  MQCHARV property_name{};
  property_name.VSPtr = const_cast<char*>(name.c_str());
  property_name.VSLength = static_cast<MQLONG>(name.size());
  MQLONG cc = 0, rc = 0;
  parms->Hconfig->MQSETMP_Call(hconn, parms->ExitMsgHandle, &smpo, &property_name, &pd,
                               MQTYPE_STRING, static_cast<MQLONG>(value.size()),
                               const_cast<char*>(value.data()), &cc, &rc);
}

// Every property on the exit's handle, as "name=value".
void record_handle(MQAXP* parms, MQHCONN hconn) {
  if (parms->ExitMsgHandle == MQHM_NONE) return;
  MQIMPO impo{};
  std::memcpy(impo.StrucId, "IMPO", 4);
  impo.Version = 1;
  char name_buffer[256];
  impo.ReturnedName.VSPtr = name_buffer;
  impo.ReturnedName.VSBufSize = sizeof name_buffer;
  MQCHARV wildcard{};
  char percent[] = "%";
  wildcard.VSPtr = percent;
  wildcard.VSLength = 1;
  MQPD pd{};
  std::memcpy(pd.StrucId, "PD  ", 4);
  for (impo.Options = MQIMPO_INQ_FIRST;; impo.Options = MQIMPO_INQ_NEXT) {
    char value[256];
    MQLONG type = MQTYPE_STRING, length = 0, cc = 0, rc = 0;
    parms->Hconfig->MQINQMP_Call(hconn, parms->ExitMsgHandle, &impo, &wildcard, &pd, &type,
                                 sizeof value, value, &length, &cc, &rc);
    if (cc == MQCC_FAILED) return;
    std::lock_guard lock(g_mutex);
    g_seen.push_back(
        std::string(name_buffer, static_cast<std::size_t>(impo.ReturnedName.VSLength)) + "=" +
        std::string(value, static_cast<std::size_t>(length)));
  }
}

extern "C" void ScriptedPutBefore(PMQAXP parms, PMQAXC, PMQHCONN hconn, PMQHOBJ, PPMQMD md, PPMQPMO,
                                  PMQLONG length, PPMQVOID buffer, PMQLONG, PMQLONG) {
  note(parms, "put");
  const auto script = script_of(parms);
  if (script.count("change")) {
    (*md)->Priority = 7;
    *buffer = g_changed_data;
    *length = static_cast<MQLONG>(std::strlen(g_changed_data));
  }
  if (script.count("tag") && script.count("props")) {
    set_string_property(parms, *hconn, script.at("props") + ".tag", script.at("tag"));
  }
  answer(parms, script, "put", "put2");
}

extern "C" void ScriptedPutAfter(PMQAXP parms, PMQAXC, PMQHCONN, PMQHOBJ, PPMQMD, PPMQPMO, PMQLONG,
                                 PPMQVOID, PMQLONG, PMQLONG) {
  note(parms, "put");
  answer(parms, script_of(parms), "put_after", "put_after2");
}

extern "C" void ScriptedGetBefore(PMQAXP parms, PMQAXC, PMQHCONN, PMQHOBJ, PPMQMD, PPMQGMO, PMQLONG,
                                  PPMQVOID, PPMQLONG, PMQLONG, PMQLONG) {
  note(parms, "get");
  if (script_of(parms).count("optout")) parms->ExitMsgHandle = MQHM_NONE;
}

extern "C" void ScriptedGetAfter(PMQAXP parms, PMQAXC, PMQHCONN hconn, PMQHOBJ, PPMQMD, PPMQGMO,
                                 PMQLONG, PPMQVOID, PPMQLONG, PMQLONG, PMQLONG) {
  note(parms, "get");
  record_handle(parms, *hconn);
}

extern "C" void ScriptedStat(PMQAXP parms, PMQAXC, PMQHCONN, PMQLONG, PPMQSTS, PMQLONG, PMQLONG) {
  note(parms, "stat");
  if (parms->ExitReason == MQXR_BEFORE) answer(parms, script_of(parms), "stat", "stat2");
}

extern "C" void ScriptedCommit(PMQAXP parms, PMQAXC, PMQHCONN, PMQLONG, PMQLONG) {
  note(parms, "cmit");
}

extern "C" void ScriptedBackout(PMQAXP parms, PMQAXC, PMQHCONN, PMQLONG, PMQLONG) {
  note(parms, "back");
}

void do_register(MQAXP* parms, MQLONG reason, MQLONG function, PMQFUNC entry, MQXEPO* options,
                 MQLONG* cc, MQLONG* rc) {
  parms->Hconfig->MQXEP_Call(parms->Hconfig, reason, function, entry, options, cc, rc);
}

}  // namespace

extern "C" void ScriptedExitEntryPoint(PMQAXP parms, PMQAXC, PMQLONG cc, PMQLONG rc) {
  const auto script = script_of(parms);
  static char prefix_buffers[8][32];
  static int used = 0;
  MQXEPO options{};
  std::memcpy(options.StrucId, "XEPO", 4);
  options.Version = 1;
  MQXEPO* init_options = nullptr;
  if (script.count("props")) {
    char* prefix = prefix_buffers[used++ % 8];
    std::snprintf(prefix, 32, "%s", script.at("props").c_str());
    options.ExitProperties.VSPtr = prefix;
    options.ExitProperties.VSLength = static_cast<MQLONG>(std::strlen(prefix));
    init_options = &options;
  }
  do_register(parms, MQXR_CONNECTION, MQXF_INIT, nullptr, init_options, cc, rc);
  do_register(parms, MQXR_BEFORE, MQXF_PUT, reinterpret_cast<PMQFUNC>(&ScriptedPutBefore), nullptr,
              cc, rc);
  do_register(parms, MQXR_AFTER, MQXF_PUT, reinterpret_cast<PMQFUNC>(&ScriptedPutAfter), nullptr,
              cc, rc);
  do_register(parms, MQXR_BEFORE, MQXF_GET, reinterpret_cast<PMQFUNC>(&ScriptedGetBefore), nullptr,
              cc, rc);
  do_register(parms, MQXR_AFTER, MQXF_GET, reinterpret_cast<PMQFUNC>(&ScriptedGetAfter), nullptr,
              cc, rc);
  for (const MQLONG reason : {MQXR_BEFORE, MQXR_AFTER}) {
    do_register(parms, reason, MQXF_CMIT, reinterpret_cast<PMQFUNC>(&ScriptedCommit), nullptr, cc,
                rc);
    do_register(parms, reason, MQXF_BACK, reinterpret_cast<PMQFUNC>(&ScriptedBackout), nullptr, cc,
                rc);
    do_register(parms, reason, MQXF_STAT, reinterpret_cast<PMQFUNC>(&ScriptedStat), nullptr, cc,
                rc);
  }
}

void add_scripted_exit(mqsim::QueueManager& qmgr, const std::string& data) {
  qmgr.add_api_exit({"scripted", "(in process)", "ScriptedExitEntryPoint", data},
                    &ScriptedExitEntryPoint);
}

std::vector<std::string> scripted_exit_calls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

void clear_scripted_exit_calls() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
  g_seen.clear();
}

std::vector<std::string> scripted_exit_properties_seen() {
  std::lock_guard lock(g_mutex);
  return g_seen;
}

}  // namespace testsupport
