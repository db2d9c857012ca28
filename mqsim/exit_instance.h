// One API exit on one connection: the MQAXP and MQAXC that MQ keeps for it
// across calls, the MQIEP it reaches MQ through, and the functions it
// registered.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exit_module.h"
#include "mq/mq_constants.h"
#include "mq/mq_iep.h"

namespace mqsim {

// What an exit registered through MQXEP.
struct Registration {
  MQLONG reason;
  MQLONG function;
  PMQFUNC entry;                  // null deregisters
  std::optional<MQXEPO> options;  // copied; its VSPtr is not kept
  std::string exit_properties;    // ExitProperties text of the options
};

// An injected refusal: the nth MQXEP call of an exit instance fails.
struct RegistrationFault {
  int nth = 0;  // 1-based; 0 = none
  MQLONG reason = MQRC_FUNCTION_ERROR;
};

// Where the exits run: in the queue manager's processes (the application's
// own with local bindings, or the channel agent serving a client), or in
// the MQ client library of a client application (mqclient.ini), where MQ
// refuses exit properties.
enum class ExitHost { kQueueManager, kClient };

// How MQ runs the exits of a connection. Where IBM's documentation is
// silent the stand-in has to choose; each such choice is a switch, so that
// the tests can run an exit under either reading.
struct ExitSettings {
  RegistrationFault fault;
  ExitHost host = ExitHost::kQueueManager;
  // Undocumented: MQ supplies MQAXP.ExitMsgHandle afresh at every API call
  // (true), or once, keeping from then on whatever the exit leaves there
  // (false). Either way a before-function that sets MQHM_NONE opts out of
  // the exit's properties for that call: MQ then leaves them with the
  // message.
  bool exit_handle_supplied_every_call = true;
  // Undocumented: the properties under the exit's prefix reach the exit's
  // handle whatever the queue's PropertyControl (true), or only when the
  // application gets its own properties in a handle (false; otherwise they
  // are discarded). They never reach the application while the exit takes
  // them.
  bool exit_properties_under_every_setting = true;
  // Undocumented: a get that fails with MQRC_TRUNCATED_MSG_FAILED, the
  // message staying on the queue, presents the message's properties on the
  // exit's handle as any get does (true), or leaves the handle as it was
  // (false).
  bool exit_handle_filled_on_truncated_failure = true;
};

// MQ's channel agent program and the user it runs as: what the exits see of
// a channel agent's own calls.
inline constexpr char kChannelAgentProgram[] = "amqrmppa";
inline constexpr char kChannelAgentUser[] = "mqm";

// Identity of the application that connects; it reaches MQAXC.
struct ApplicationIdentity {
  std::string appl_name = "mqsim-app";
  MQLONG appl_type = MQAT_UNIX;
  MQLONG environment = MQXE_OTHER;
  std::string user_id = "mqsimuser";
  std::string connection_name;
  std::string channel_name;
  MQLONG context_version = 2;
  MQLONG parms_version = 2;
  // A server-connection agent that makes calls of its own before it knows
  // its client: until Connection::serve_client() the exits see the agent's
  // identity (IBM: the MQAXC of those calls is based on the agent program).
  bool agent_calls_first = false;
  // Undocumented: the environment those first calls of the agent show,
  // MQXE_MCA_SVRCONN, or MQXE_MCA as for the agent program itself.
  MQLONG agent_environment = MQXE_MCA_SVRCONN;
  // The type (MQCHT_*) of the channel whose agent makes the calls; with
  // MQAXC Version 2 its definition reaches the exits. 0: no channel.
  MQLONG channel_type = 0;
};

class ExitInstance {
 public:
  ExitInstance(std::shared_ptr<ExitModule> module, std::string_view qmgr_name, MQHCONN hconn,
               const ApplicationIdentity& identity, const ExitSettings& settings = {});
  ~ExitInstance();
  // The identity MQAXC carries from the next call on.
  void take_identity(const ApplicationIdentity& identity);
  ExitInstance(const ExitInstance&) = delete;
  ExitInstance& operator=(const ExitInstance&) = delete;

  // Calls the module's initialisation function. Returns false when the exit
  // answered MQXCC_FAILED.
  bool initialise(MQLONG& comp_code, MQLONG& reason);

  // Calls the registered termination function, if any.
  void terminate();

  // The registered function for (reason, function), or null.
  PMQFUNC registered(MQLONG reason, MQLONG function) const;

  // At the start of every API call: the exit's handle is emptied and, as
  // the settings say, supplied again.
  void begin_api_call();

  // Prepares MQAXP for one exit function and returns it; MQ resets the
  // response fields before each.
  MQAXP& prepare_call(MQLONG reason, MQLONG function);

  // The handle MQ created for the exit.
  MQHMSG exit_message_handle() const { return exit_message_handle_; }
  // The handle MQ uses for the exit's properties now: what MQAXP holds
  // (MQHM_NONE when the exit opted out, or with MQAXP Version 1).
  MQHMSG current_message_handle() const;
  const ExitSettings& settings() const { return settings_; }

  // After MQXCC_SUPPRESS_EXIT no function of the exit is called again on
  // this connection, but its termination function.
  bool suppressed() const { return suppressed_; }
  void suppress() { suppressed_ = true; }

  // The property prefix the exit asked for when it registered MQXF_INIT:
  // properties under it reach its message handle on a get, not the
  // application. Empty when it asked for none.
  std::string exit_property_prefix() const;

  MQAXP& parms() { return parms_; }
  MQAXC& context() { return context_; }
  const std::vector<Registration>& registrations() const { return registrations_; }
  int mqxep_calls() const { return mqxep_calls_; }
  const ExitModule& module() const { return *module_; }

 private:
  // Hconfig points here: MQIEP first, so that the exit sees "IEP ", and the
  // owner behind it, so that MQXEP knows whose registration it is.
  struct ConfigBlock {
    MQIEP iep;
    ExitInstance* owner;
  };

  static void mqxep_call(MQHCONFIG hconfig, MQLONG exit_reason, MQLONG function, PMQFUNC entry,
                         PMQXEPO options, PMQLONG comp_code, PMQLONG reason);
  void register_function(MQLONG exit_reason, MQLONG function, PMQFUNC entry, const MQXEPO* options,
                         MQLONG* comp_code, MQLONG* reason);

  std::shared_ptr<ExitModule> module_;
  ExitSettings settings_;
  MQHMSG exit_message_handle_;
  ConfigBlock config_{};
  MQAXP parms_{};
  MQAXC context_{};
  MQCD channel_definition_{};  // what pChannelDefinition points at
  std::vector<Registration> registrations_;
  int mqxep_calls_ = 0;
  bool suppressed_ = false;
};

}  // namespace mqsim
