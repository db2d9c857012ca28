#include "queue_manager.h"

#include "mq/mq_constants.h"

namespace mqsim {

QueueManager::QueueManager(std::string name) : name_(std::move(name)) {}

void QueueManager::add_api_exit(const ApiExitDefinition& definition) {
  modules_.push_back(ExitModule::load(definition));
}

void QueueManager::fail_registration(int nth, MQLONG reason) {
  fault_ = RegistrationFault{nth, reason};
}

std::unique_ptr<Connection> QueueManager::connect(const ApplicationIdentity& identity) {
  std::unique_ptr<Connection> connection(new Connection(*this, next_hconn_++, identity));
  return connection;
}

Connection::Connection(QueueManager& qmgr, MQHCONN hconn, const ApplicationIdentity& identity)
    : qmgr_(qmgr), hconn_(hconn) {
  comp_code_ = MQCC_OK;
  reason_ = MQRC_NONE;
  for (const auto& module : qmgr_.modules_) {
    exits_.push_back(std::make_unique<ExitInstance>(module, qmgr_.name_, identity, qmgr_.fault_));
    MQLONG exit_comp_code = MQCC_OK;
    MQLONG exit_reason = MQRC_NONE;
    if (!exits_.back()->initialise(exit_comp_code, exit_reason)) {
      comp_code_ = MQCC_FAILED;
      reason_ = MQRC_API_EXIT_INIT_ERROR;
      return;
    }
  }
  connected_ = true;
}

Connection::~Connection() {
  if (connected_) disconnect();
}

void Connection::disconnect() {
  if (!connected_) return;
  connected_ = false;
  for (auto& exit_instance : exits_) exit_instance->terminate();
}

}  // namespace mqsim
