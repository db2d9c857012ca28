// The stand-in queue manager: it loads API exits as MQ does, and serves the
// MQI calls of the applications that connect to it (queues, topics,
// subscriptions, consumer functions), calling every registered exit
// function around each call exactly as MQ does.
//
// Threading: connect() may be called from many threads at once; one
// Connection is used by one thread at a time, as an MQ connection handle is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alias_queues.h"
#include "async_status.h"
#include "copy_settings.h"
#include "distribution_list_records.h"
#include "exit_instance.h"
#include "exit_module.h"
#include "message.h"
#include "mq_call_log.h"
#include "mqi_constants.h"
#include "mqi_structs.h"
#include "property.h"
#include "put_composition.h"
#include "queues.h"
#include "report_messages.h"
#include "topics.h"

namespace mqsim {

class QueueManager;

struct RemoteQueue {
  std::string remote_queue;
  std::string remote_qmgr;
  std::string transmission_queue;
};

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The outcome of MQCONN: MQCC_FAILED with MQRC_API_EXIT_ERROR when an
  // exit's initialisation answered MQXCC_FAILED.
  MQLONG comp_code() const { return comp_code_; }
  MQLONG reason() const { return reason_; }
  bool connected() const { return connected_; }
  MQHCONN hconn() const { return hconn_; }

  // The exits of this connection, in configuration order.
  ExitInstance& exit(std::size_t index = 0) { return *exits_.at(index); }
  // Responses other than MQXCC_OK that exits gave on API calls.
  const std::vector<MQLONG>& exit_responses() const { return exit_responses_; }

  // A server-connection agent that made its first calls as itself now
  // serves its client: later calls carry the client's identity.
  void serve_client();

  // MQDISC: stops the consumers (MQCTL MQOP_STOP), commits what the unit
  // of work holds (MQ issues MQCMIT on the application's behalf) and calls
  // each exit's registered termination function.
  void disconnect();
  // The application ends without MQDISC: its unit of work is backed out.
  // Destroying a connection that was not disconnected does the same.
  void abandon();

  // The MQI, with MQ's argument lists.
  void MQOPEN(PMQOD pObjDesc, MQLONG Options, PMQHOBJ pHobj, PMQLONG pCompCode, PMQLONG pReason);
  // Runs the exits' MQXF_CLOSE functions; a successful close makes the
  // application's handle MQHO_UNUSABLE_HOBJ, as MQ does.
  void MQCLOSE(PMQHOBJ pHobj, MQLONG Options, PMQLONG pCompCode, PMQLONG pReason);
  void MQPUT(MQHOBJ Hobj, PMQMD pMsgDesc, PMQPMO pPutMsgOpts, MQLONG BufferLength, PMQVOID pBuffer,
             PMQLONG pCompCode, PMQLONG pReason);
  void MQPUT1(PMQOD pObjDesc, PMQMD pMsgDesc, PMQPMO pPutMsgOpts, MQLONG BufferLength,
              PMQVOID pBuffer, PMQLONG pCompCode, PMQLONG pReason);
  void MQGET(MQHOBJ Hobj, PMQMD pMsgDesc, PMQGMO pGetMsgOpts, MQLONG BufferLength, PMQVOID pBuffer,
             PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason);
  void MQSUB(MQSD* pSubDesc, PMQHOBJ pHobj, PMQHOBJ pHsub, PMQLONG pCompCode, PMQLONG pReason);
  void MQSUBRQ(MQHOBJ Hsub, MQLONG Action, MQSRO* pSubRqOpts, PMQLONG pCompCode, PMQLONG pReason);
  // Registers a consumer function, one for each object handle. MQCTL
  // MQOP_START delivers to the consumers on a thread of the stand-in's until
  // MQOP_STOP; MQOP_START_WAIT delivers on the calling thread until a
  // consumer issues MQOP_STOP (or another thread does), or none is left.
  // While the consumers are started, the connection's other MQI calls are
  // the consumers' own: from any other thread they fail with
  // MQRC_HCONN_ASYNC_ACTIVE, but MQCTL MQOP_STOP and MQDISC.
  void MQCB(MQLONG Operation, MQCBD* pCallbackDesc, MQHOBJ Hobj, PMQMD pMsgDesc, PMQGMO pGetMsgOpts,
            PMQLONG pCompCode, PMQLONG pReason);
  void MQCTL(MQLONG Operation, MQCTLO* pControlOpts, PMQLONG pCompCode, PMQLONG pReason);
  // The unit of work's end: messages put under syncpoint become visible,
  // messages got under syncpoint are gone; or, backed out, the puts are
  // gone and the gets back on their queues with BackoutCount raised.
  void MQCMIT(PMQLONG pCompCode, PMQLONG pReason);
  void MQBACK(PMQLONG pCompCode, PMQLONG pReason);
  // MQSTAT_TYPE_ASYNC_ERROR: how the asynchronous puts since the last
  // MQSTAT went, after which it starts counting afresh.
  void MQSTAT(MQLONG Type, MQSTS* pStatus, PMQLONG pCompCode, PMQLONG pReason);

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

  // One destination of a distribution list: what its MQOR named, and the
  // queue it resolved to or why it did not open.
  struct ListEntry {
    std::string queue_name;
    std::string qmgr_name;
    MQLONG reason = MQRC_NONE;  // of its open
    std::string local_queue;    // set when it resolved to a local queue
    std::optional<RemoteQueue> remote;
  };
  struct OpenObject {
    bool topic = false;
    std::string name;  // queue name, or topic string
    MQLONG options = 0;
    std::string subscription;           // the subscription this handle delivers, if any
    std::optional<RemoteQueue> remote;  // set for a remote queue definition
    // This handle's MQOPEN created the temporary dynamic queue: its close
    // deletes it.
    bool created_temporary = false;
    // The browse cursor: the position of the message last browsed; none
    // before the first.
    std::optional<QueuePosition> browse_cursor{};
    std::shared_ptr<MessageLock> lock{};  // MQGMO_LOCK: at most one a handle
    std::string object_name = {};         // as the application named it
    std::vector<ListEntry> list = {};     // the destinations of a distribution list
    std::vector<MQRR> put_outcomes = {};  // of the last put to the list
    // Opened for input: the hold on the queue, given up with the handle.
    std::shared_ptr<InputClaim> input_claim = {};
  };
  struct Outcome {
    MQLONG comp_code = MQCC_OK;
    MQLONG reason = MQRC_NONE;
  };
  struct Consumer {
    MQHOBJ hobj;
    MQCBD descriptor;
    MQMD md;
    MQGMO gmo;
  };
  // What one consumer's next delivery is: the message, and whether it
  // leaves the queue.
  struct Delivery {
    StoredMessage message;
    MQLONG call_type = MQCBCT_MSG_REMOVED;
    MQLONG comp_code = MQCC_OK;
    MQLONG reason = MQRC_NONE;
    std::size_t passed_length = 0;  // bytes of the data the consumer gets
  };

  // What an Hsub stands for: the subscription, and the queue MQ made for
  // it when it is managed (empty otherwise).
  struct HeldSubscription {
    std::string id;
    std::string managed_queue;
  };
  // What the before-functions of one call decided: the first response that
  // stops the call (MQXCC_OK when none did), and which exits the chain
  // reached, whose after-functions then run.
  struct Chain {
    MQLONG response = MQXCC_OK;
    std::vector<bool> reached;
  };
  // Chain::response of a call refused before any exit, because the
  // consumers are started and the call is not theirs.
  static constexpr MQLONG kRefusedWhileStarted = MQRC_HCONN_ASYNC_ACTIVE;
  bool refused_while_started() const;
  template <typename ExitType, typename... Args>
  Chain run_before(MQLONG function, Args... args);
  template <typename ExitType, typename... Args>
  MQLONG run_after(MQLONG function, const Chain& chain, Args... args);
  bool before_allows(MQLONG response, MQLONG* comp_code, MQLONG* reason);
  void after_response(MQLONG response, MQLONG* comp_code, MQLONG* reason);
  void begin_call();

  void open(MQOD* od, MQLONG options, MQHOBJ* hobj, MQLONG* comp_code, MQLONG* reason,
            bool for_put1 = false);
  // Holds the object's queue for input as the one input option given
  // says: MQRC_OBJECT_IN_USE when another handle's hold conflicts.
  MQLONG claim_for_input(OpenObject& object, MQLONG input_option);
  // MQOPEN of a model queue: creates the dynamic queue and names it in od.
  MQLONG create_dynamic_queue(const QueueAttributes& model, MQOD* od, OpenObject& object);
  // MQCLOSE of a queue handle: deletes a dynamic queue as the options and
  // the queue's kind say.
  MQLONG close_queue(const OpenObject& object, MQLONG options);
  void close(MQHOBJ* hobj, MQLONG options, MQLONG* comp_code, MQLONG* reason);
  // The end of a subscription this connection made, which is not durable:
  // no more publications for it, and the queue MQ made for a managed one
  // deleted with what is left on it.
  void end_subscription(const HeldSubscription& subscription);
  // The value for a handle MQOPEN or MQSUB hands out: a closed one again
  // when the queue manager reuses them, else one never given before.
  MQHOBJ new_handle();
  void put(MQHOBJ hobj, MQMD* md, MQPMO* pmo, MQLONG length, const void* buffer, MQLONG* comp_code,
           MQLONG* reason);
  void put1(MQOD* od, MQMD* md, MQPMO* pmo, MQLONG length, const void* buffer, MQLONG* comp_code,
            MQLONG* reason);
  void get(MQHOBJ hobj, MQMD* md, MQGMO* gmo, MQLONG length, void* buffer, MQLONG* data_length,
           MQLONG* comp_code, MQLONG* reason);
  // A get's message taken off its queue (into the unit of work under
  // syncpoint), or, for a browse, the cursor moved to it (and locked).
  MQLONG take_or_browse(OpenObject& object, const std::shared_ptr<Queue>& queue,
                        const StoredMessage& candidate, MQLONG options);
  void subscribe(MQSD* sd, MQHOBJ* hobj, MQHOBJ* hsub, MQLONG* comp_code, MQLONG* reason);
  // What a get with these descriptor and options may take from the queue
  // through this handle: the ids they match, where the browse cursor
  // stands, and whose browse lock a message is under.
  MessageFilter selection(const OpenObject& object, const std::shared_ptr<Queue>& queue,
                          const MQMD& input, const MQGMO& gmo) const;
  void deliver(const Consumer& consumer, MQLONG call_type, const Delivery* delivery);
  // One message for each consumer that has one, each waiting up to
  // wait_millis.
  void deliver_round(long wait_millis);
  std::optional<Delivery> next_delivery(const Consumer& consumer, long wait_millis);
  // The consumers' turn, on the thread that runs them: the start calls,
  // the deliveries until a stop is asked for (or, with until_none_left, no
  // consumer is left), the stop calls. False when it ended for want of
  // consumers.
  bool run_consumers(bool until_none_left);
  // MQOP_STOP: from a consumer it takes effect when the consumer returns;
  // from another thread it waits for the consumers' stop calls.
  void stop_consumers();

  std::optional<std::string> resolve_topic(const MQOD& od) const;
  // MQOPEN of an alias queue: opens what it stands for (alias_queues.cpp).
  MQLONG open_alias(const AliasQueue& alias, MQOD* od, MQLONG options, OpenObject& object);
  // A queue of another queue manager, reached through the transmission
  // queue of that queue manager's name; nothing when there is none.
  std::optional<RemoteQueue> remote_by_qmgr(const std::string& queue,
                                            const std::string& qmgr) const;
  // Distribution lists (distribution_lists.cpp): MQOPEN of the list's
  // queues, and a put of one message to each.
  Outcome open_distribution_list(MQOD& od, MQLONG options, OpenObject& object);
  ListEntry resolve_list_entry(const std::string& queue, const std::string& qmgr);
  MQLONG check_put_message_records(const MQPMO& pmo) const;
  Outcome put_to_list(OpenObject& object, ComposedPut composed, MQMD* md, MQPMO& pmo, MQLONG length,
                      const void* buffer);
  // A put to a single queue or topic, the message already composed.
  Outcome put_to_one(const OpenObject& object, ComposedPut composed, MQMD* md, MQPMO& pmo,
                     MQLONG length, const void* buffer);
  // Whether a local queue takes a message now: MQRC_PUT_INHIBITED or
  // MQRC_Q_FULL when not (its unit of work's puts count in its depth);
  // and, for STRMQOS(MUSTDUP), whether its stream queue does.
  MQLONG refusal(const std::shared_ptr<Queue>& queue) const;
  MQLONG refusal_with_stream(const std::shared_ptr<Queue>& queue) const;
  // Reports the queue manager makes (report_messages.cpp). They are no MQI
  // calls: no exit sees them. COA when a message arrives on its queue, COD
  // when an application takes it (under syncpoint at MQCMIT), expiration
  // when a get finds it expired.
  void report_arrival(const std::shared_ptr<Queue>& queue, const StoredMessage& message,
                      bool syncpoint);
  void report_delivery(const StoredMessage& message);
  void report_expiry(const StoredMessage& message);
  void send_report_of(const StoredMessage& message, ReportKind kind, MQLONG feedback,
                      bool syncpoint);
  // To the reply-to queue of the message reported on, wherever it is; what
  // cannot go there goes to the dead-letter queue, or nowhere.
  void send_report(StoredMessage report, const MQMD& original, bool syncpoint);
  // Expiry (expiry.cpp): discards the expired messages that a get with this
  // filter would return, with their reports; a message's Expiry as the
  // getter sees it.
  void discard_expired(const std::shared_ptr<Queue>& queue, const MessageFilter& filter);
  bool discard_if_expired(const StoredMessage& message);
  void present_expiry(StoredMessage& message) const;
  long long now_millis() const;
  // The message a put stores; md, when given, gets the fields MQ filled.
  StoredMessage build_message(ComposedPut composed, MQMD* md, const MQPMO* pmo, MQLONG length,
                              const void* buffer);
  // Whether a property is under the prefix of one of this connection's exits.
  bool exit_property(const std::string& name) const;
  // Stores a copy for each subscription that matches; returns how many
  // matched.
  std::size_t publish(const std::string& topic, const StoredMessage& message, bool syncpoint);
  // Splits a received message's properties: the exits' own to their handles,
  // the rest to the application as it asked. May change data and format.
  void hand_out_properties(StoredMessage& message, const MQGMO* gmo, MQLONG property_control);
  // Puts a message on a queue as MQ stores it there, with its streamed copy
  // (streaming_queues.cpp) and its COA report; under syncpoint they wait
  // in the unit of work for MQCMIT.
  void store(const std::shared_ptr<Queue>& queue, StoredMessage message, bool syncpoint);
  void stream(const std::shared_ptr<Queue>& queue, const StoredMessage& message, bool syncpoint);
  // The message on its queue now, or in the unit of work until MQCMIT.
  void put_or_hold(const std::shared_ptr<Queue>& queue, StoredMessage message, bool syncpoint);
  void commit();
  void back_out();
  void end_unit_of_work(MQLONG function, PMQLONG pCompCode, PMQLONG pReason);
  void take_property_folders(StoredMessage& message);
  // Puts a message for a remote queue on its transmission queue.
  void send_on(const RemoteQueue& remote, StoredMessage message, bool syncpoint);

  QueueManager& qmgr_;
  MQHCONN hconn_;
  ApplicationIdentity identity_;  // whose calls these are now
  ApplicationIdentity client_;    // the client an agent serves, once it knows it
  std::vector<std::unique_ptr<ExitInstance>> exits_;
  std::map<MQHOBJ, OpenObject> objects_;
  std::map<MQHOBJ, HeldSubscription> subscriptions_;  // by Hsub
  // Registered consumers by object handle. While started, only the
  // consumers' thread touches them.
  std::map<MQHOBJ, Consumer> consumers_;
  // MQCTL's state: read by every call from any thread, changed by MQCTL,
  // MQDISC and the consumers' thread.
  std::atomic<bool> consumers_started_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<std::thread::id> consumer_thread_{};
  std::mutex consumer_state_mutex_;
  std::condition_variable consumers_stopped_;
  // MQOP_START's delivering thread; each get of a round waits this long.
  static constexpr long kDispatchWaitMillis = 20;
  std::thread dispatcher_;
  MQHOBJ next_handle_ = 101;
  std::set<MQHOBJ> free_handles_;  // closed on this connection
  std::vector<MQLONG> exit_responses_;
  AsyncPutStatus async_status_;
  // The unit of work: messages put and got under syncpoint since the last
  // MQCMIT or MQBACK, with their queues.
  struct Held {
    std::shared_ptr<Queue> queue;
    StoredMessage message;
  };
  std::vector<Held> held_puts_;
  std::vector<Held> held_gets_;
  // Temporary dynamic queues this connection created and has not closed:
  // gone when it ends.
  std::set<std::string> temporary_queues_;
  MQLONG comp_code_ = 0;
  MQLONG reason_ = 0;
  bool connected_ = false;
};

class QueueManager {
 public:
  // Queues and subscriptions live in data_directory when one is given, so
  // that several processes share them.
  explicit QueueManager(std::string name,
                        std::optional<std::filesystem::path> data_directory = std::nullopt);
  QueueManager(const QueueManager&) = delete;
  QueueManager& operator=(const QueueManager&) = delete;

  const std::string& name() const { return name_; }

  // CCSID: the character set of the queue manager, which a put's
  // MQCCSI_Q_MGR stands for. On Linux it is the code set of the locale
  // of the user who created the queue manager: UTF-8 (1208) unless a test
  // sets another.
  MQLONG ccsid() const { return ccsid_; }
  void set_ccsid(MQLONG ccsid) { ccsid_ = ccsid; }

  void define_queue(const std::string& name, const QueueAttributes& attributes = {}) {
    queues_.define(name, attributes);
  }
  // A remote queue definition (DEFINE QREMOTE): messages put to `name` go
  // to `remote_queue` on `remote_qmgr`, through the local transmission
  // queue `transmission_queue`, which a channel empties.
  void define_remote_queue(const std::string& name, const std::string& remote_queue,
                           const std::string& remote_qmgr, const std::string& transmission_queue);

  // A model queue (DEFINE QMODEL): MQOPEN of it creates a dynamic queue
  // with its attributes, temporary or permanent as definition_type says.
  void define_model_queue(const std::string& name, MQLONG definition_type,
                          QueueAttributes attributes = {}) {
    attributes.definition_type = definition_type;
    models_[name] = attributes;
  }
  bool queue_exists(const std::string& name) { return queues_.find(name) != nullptr; }
  // DEADQ: where channel agents put what they cannot deliver; none when
  // empty.
  void set_dead_letter_queue(std::string name) { dead_letter_queue_ = std::move(name); }
  const std::string& dead_letter_queue() const { return dead_letter_queue_; }

  void define_topic(const std::string& object_name, const std::string& topic_string) {
    topics_.define_topic_object(object_name, topic_string);
  }
  // An alias queue (DEFINE QALIAS): MQOPEN of `name` opens `target`
  // instead, a local queue or remote queue definition of this queue
  // manager (AliasTarget::kQueue) or a topic object (kTopic), whose
  // subscribers then get what is put to the alias.
  void define_alias_queue(const std::string& name, const std::string& target,
                          AliasTarget type = AliasTarget::kQueue) {
    aliases_[name] = AliasQueue{target, type};
  }
  // The clock message expiry counts by (MQMD.Expiry); the system clock
  // unless a test sets its own.
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  std::size_t depth(const std::string& queue);

  // Adds an API exit stanza and loads its module. Throws when the module
  // cannot be loaded. Exits are configured before applications connect.
  void add_api_exit(const ApiExitDefinition& definition);
  // The same for an exit linked into this program.
  void add_api_exit(const ApiExitDefinition& definition, MQ_INIT_EXIT* entry);

  // Makes the nth MQXEP call of every exit instance of later connections
  // fail with reason.
  void fail_registration(int nth, MQLONG reason);

  // Runs the exits of later connections as MQ's client library does for a
  // client application that names them in mqclient.ini.
  void set_exit_host(ExitHost host) { exit_settings_.host = host; }

  // The choices where MQ's documentation is silent (ExitSettings), for the
  // exits of later connections.
  void set_exit_handle_supplied_every_call(bool every_call) {
    exit_settings_.exit_handle_supplied_every_call = every_call;
  }
  void set_exit_properties_under_every_setting(bool every_setting) {
    exit_settings_.exit_properties_under_every_setting = every_setting;
  }
  void set_exit_handle_filled_on_truncated_failure(bool filled) {
    exit_settings_.exit_handle_filled_on_truncated_failure = filled;
  }
  // Undocumented: where MQBACK (or an application's end) puts back a
  // message its unit of work got. IBM says only "reinstated"; in its own
  // position by default.
  void set_backout_reinstatement(Reinstatement reinstatement) { reinstatement_ = reinstatement; }

  // Undocumented: whether MQ hands out the value of a closed object handle
  // again on the same connection (true; the lowest such value first) or
  // never repeats one (false, the default).
  void set_object_handles_reused(bool reused) { object_handles_reused_ = reused; }

  // The choices where MQ's documentation is silent about copies
  // (CopySettings).
  void set_distribution_list_resolved_type(MQLONG type) {
    copy_settings_.distribution_list_resolved_type = type;
  }
  void set_report_origin_from_queue_manager(bool from_queue_manager) {
    copy_settings_.report_origin_from_queue_manager = from_queue_manager;
  }
  void set_async_put_returns_descriptor_subset(bool subset) {
    copy_settings_.async_put_returns_descriptor_subset = subset;
  }

  // MQCONN: creates the connection and initialises its exits.
  std::unique_ptr<Connection> connect(const ApplicationIdentity& identity = {});

 private:
  friend class Connection;

  std::string name_;
  MQLONG ccsid_ = 1208;
  QueueStore queues_;
  std::map<std::string, RemoteQueue> remote_queues_;
  std::map<std::string, QueueAttributes> models_;
  std::map<std::string, AliasQueue> aliases_;
  std::string dead_letter_queue_;
  TopicSpace topics_;
  std::vector<std::shared_ptr<ExitModule>> modules_;
  ExitSettings exit_settings_;
  bool object_handles_reused_ = false;
  Reinstatement reinstatement_ = Reinstatement::kInPlace;
  CopySettings copy_settings_;
  Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

}  // namespace mqsim
