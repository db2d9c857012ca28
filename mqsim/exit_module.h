// An API exit module loaded the way a queue manager loads it: the shared
// library named in the ApiExit stanza, opened once per process, and its
// initialisation function looked up by the stanza's Function name.
#pragma once

#include <memory>
#include <string>

#include "mq/mq_exits.h"

namespace mqsim {

// One ApiExitLocal/ApiExitCommon stanza.
struct ApiExitDefinition {
  std::string name = "corvane";
  std::string module;  // path of the shared library
  std::string function = "EntryPoint";
  std::string data;  // Data=, reaches MQAXP.ExitData
};

class ExitModule {
 public:
  // Throws std::runtime_error with the loader's text when the module or its
  // function cannot be found: MQ refuses such a configuration too.
  static std::shared_ptr<ExitModule> load(const ApiExitDefinition& definition);

  // An exit linked into the calling program, for tests that drive the exit's
  // code in-process; definition.module is only a label then.
  static std::shared_ptr<ExitModule> in_process(const ApiExitDefinition& definition,
                                                MQ_INIT_EXIT* entry);

  ExitModule(const ExitModule&) = delete;
  ExitModule& operator=(const ExitModule&) = delete;

  const ApiExitDefinition& definition() const { return definition_; }
  MQ_INIT_EXIT* entry_point() const { return entry_point_; }

 private:
  ExitModule(ApiExitDefinition definition, MQ_INIT_EXIT* entry);

  ApiExitDefinition definition_;
  MQ_INIT_EXIT* entry_point_;
};

}  // namespace mqsim
