// The stand-in queue manager: it loads API exits as MQ does and drives them
// around the calls of the applications that connect to it.
//
// Threading: connect() may be called from many threads at once; one
// Connection is used by one thread at a time, as an MQ connection handle is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "exit_instance.h"
#include "exit_module.h"
#include "mq_call_log.h"
#include "property.h"

namespace mqsim {

class QueueManager;

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The outcome of MQCONN: MQCC_FAILED with MQRC_API_EXIT_INIT_ERROR when an
  // exit's initialisation answered MQXCC_FAILED.
  MQLONG comp_code() const { return comp_code_; }
  MQLONG reason() const { return reason_; }
  bool connected() const { return connected_; }
  MQHCONN hconn() const { return hconn_; }

  // The exits of this connection, in configuration order.
  std::size_t exit_count() const { return exits_.size(); }
  ExitInstance& exit(std::size_t index = 0) { return *exits_.at(index); }

  // MQDISC: calls each exit's registered termination function.
  void disconnect();

  // Message handles of the application (MQCRTMH, MQSETMP, MQDLTMH).
  MQHMSG create_message_handle();
  void delete_message_handle(MQHMSG hmsg);
  MQLONG set_property(MQHMSG hmsg, Property property);
  std::vector<Property> properties(MQHMSG hmsg) const;

  // The MQ calls the exits made through their MQIEP on this connection.
  std::vector<MqCall> mq_calls() const;
  void clear_mq_calls();

 private:
  friend class QueueManager;
  Connection(QueueManager& qmgr, MQHCONN hconn, const ApplicationIdentity& identity);

  QueueManager& qmgr_;
  MQHCONN hconn_;
  std::vector<std::unique_ptr<ExitInstance>> exits_;
  MQLONG comp_code_ = 0;
  MQLONG reason_ = 0;
  bool connected_ = false;
};

class QueueManager {
 public:
  explicit QueueManager(std::string name);
  QueueManager(const QueueManager&) = delete;
  QueueManager& operator=(const QueueManager&) = delete;

  const std::string& name() const { return name_; }

  // Adds an API exit stanza and loads its module. Throws when the module
  // cannot be loaded. Exits are configured before applications connect.
  void add_api_exit(const ApiExitDefinition& definition);
  // The same for an exit linked into this program.
  void add_api_exit(const ApiExitDefinition& definition, MQ_INIT_EXIT* entry);

  // Makes the nth MQXEP call of every exit instance of later connections
  // fail with reason.
  void fail_registration(int nth, MQLONG reason);

  // MQCONN: creates the connection and initialises its exits. A failed
  // initialisation gives a connection whose comp_code() is MQCC_FAILED.
  std::unique_ptr<Connection> connect(const ApplicationIdentity& identity = {});

 private:
  friend class Connection;

  std::string name_;
  std::vector<std::shared_ptr<ExitModule>> modules_;
  RegistrationFault fault_;
};

}  // namespace mqsim
