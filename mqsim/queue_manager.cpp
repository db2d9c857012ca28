#include "queue_manager.h"

#include <atomic>

#include "message_handles.h"
#include "mq/mq_constants.h"

namespace mqsim {

QueueManager::QueueManager(std::string name, std::optional<std::filesystem::path> data_directory)
    : name_(std::move(name)), queues_(data_directory), topics_(data_directory) {}

std::size_t QueueManager::depth(const std::string& queue) {
  auto found = queues_.find(queue);
  return found ? found->depth() : 0;
}

void QueueManager::define_remote_queue(const std::string& name, const std::string& remote_queue,
                                       const std::string& remote_qmgr,
                                       const std::string& transmission_queue) {
  remote_queues_[name] = RemoteQueue{remote_queue, remote_qmgr, transmission_queue};
}

void QueueManager::add_api_exit(const ApiExitDefinition& definition) {
  modules_.push_back(ExitModule::load(definition));
}

void QueueManager::add_api_exit(const ApiExitDefinition& definition, MQ_INIT_EXIT* entry) {
  modules_.push_back(ExitModule::in_process(definition, entry));
}

void QueueManager::fail_registration(int nth, MQLONG reason) {
  exit_settings_.fault = RegistrationFault{nth, reason};
}

std::unique_ptr<Connection> QueueManager::connect(const ApplicationIdentity& identity) {
  // Connection handles are unique in the process, as the message handles
  // and the log of MQ calls are shared by every queue manager of it.
  static std::atomic<MQHCONN> next_hconn{1};
  return std::unique_ptr<Connection>(new Connection(*this, next_hconn++, identity));
}

namespace {

// A server-connection agent as itself: the agent program and its user.
ApplicationIdentity agent_itself(const ApplicationIdentity& client) {
  ApplicationIdentity agent = client;
  agent.appl_name = kChannelAgentProgram;
  agent.appl_type = MQAT_UNIX;
  agent.user_id = kChannelAgentUser;
  agent.connection_name.clear();
  agent.environment = client.agent_environment;
  agent.agent_calls_first = false;
  return agent;
}

}  // namespace

Connection::Connection(QueueManager& qmgr, MQHCONN hconn, const ApplicationIdentity& identity)
    : qmgr_(qmgr),
      hconn_(hconn),
      identity_(identity.agent_calls_first ? agent_itself(identity) : identity),
      client_(identity) {
  client_.agent_calls_first = false;
  comp_code_ = MQCC_OK;
  reason_ = MQRC_NONE;
  for (const auto& module : qmgr_.modules_) {
    exits_.push_back(std::make_unique<ExitInstance>(module, qmgr_.name_, hconn_, identity_,
                                                    qmgr_.exit_settings_));
    MQLONG exit_comp_code = MQCC_OK;
    MQLONG exit_reason = MQRC_NONE;
    if (!exits_.back()->initialise(exit_comp_code, exit_reason)) {
      comp_code_ = MQCC_FAILED;
      reason_ = MQRC_API_EXIT_ERROR;
      return;
    }
  }
  connected_ = true;
}

Connection::~Connection() {
  // Ending without MQDISC backs the unit of work out, as MQ does for an
  // application that ends, normally or not, without disconnecting.
  if (connected_) {
    abandon();
  } else {
    stop_consumers();
  }
  exits_.clear();
  MessageHandles::instance().clear_calls(hconn_);
}

void Connection::disconnect() {
  stop_consumers();
  if (!connected_) return;
  commit();
  // MQDISC closes the handles: their holds on queues for input end, and
  // the subscriptions, none of them durable, with their managed queues.
  for (auto& [hobj, object] : objects_) object.input_claim.reset();
  for (const auto& [hsub, subscription] : subscriptions_) end_subscription(subscription);
  subscriptions_.clear();
  // The temporary dynamic queues it created end with it.
  for (const auto& name : temporary_queues_) qmgr_.queues_.remove(name);
  temporary_queues_.clear();
  connected_ = false;
  for (auto& exit_instance : exits_) exit_instance->terminate();
}

void Connection::serve_client() {
  identity_ = client_;
  for (auto& exit_instance : exits_) exit_instance->take_identity(identity_);
}

void Connection::abandon() {
  stop_consumers();
  back_out();
  disconnect();
}

MQHMSG Connection::create_message_handle() { return MessageHandles::instance().create(hconn_); }

void Connection::delete_message_handle(MQHMSG hmsg) { MessageHandles::instance().destroy(hmsg); }

MQLONG Connection::set_property(MQHMSG hmsg, Property property) {
  return MessageHandles::instance().set(hconn_, hmsg, std::move(property));
}

std::vector<Property> Connection::properties(MQHMSG hmsg) const {
  return MessageHandles::instance().properties(hmsg).value_or(std::vector<Property>{});
}

std::vector<MqCall> Connection::mq_calls() const {
  return MessageHandles::instance().calls(hconn_);
}

void Connection::clear_mq_calls() { MessageHandles::instance().clear_calls(hconn_); }

}  // namespace mqsim
