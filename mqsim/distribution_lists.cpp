// Distribution lists: MQOPEN of the queues an MQOD's object records name,
// and MQPUT of one message to each of them, each destination taking the
// identifiers its put-message record gives or MQ makes for it.
#include <algorithm>
#include <cstring>

#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

namespace {

// The call's outcome from its destinations': OK when all went, a warning
// when some did, a failure when none did, MQRC_MULTIPLE_REASONS whenever
// they differ.
MQRR combined(const std::vector<MQRR>& outcomes) {
  const bool all_ok = std::all_of(outcomes.begin(), outcomes.end(),
                                  [](const MQRR& rr) { return rr.CompCode == MQCC_OK; });
  if (all_ok) return {MQCC_OK, MQRC_NONE};
  const bool none_ok = std::none_of(outcomes.begin(), outcomes.end(),
                                    [](const MQRR& rr) { return rr.CompCode == MQCC_OK; });
  const bool one_reason = std::all_of(outcomes.begin(), outcomes.end(), [&](const MQRR& rr) {
    return rr.Reason == outcomes.front().Reason;
  });
  if (none_ok && one_reason) return {MQCC_FAILED, outcomes.front().Reason};
  return {none_ok ? MQCC_FAILED : MQCC_WARNING, MQRC_MULTIPLE_REASONS};
}

// Response records are set only when the outcome is mixed; they are
// optional, and when given there are RecsPresent of them.
void answer_records(unsigned char* records, std::size_t present,
                    const std::vector<MQRR>& outcomes) {
  if (records == nullptr) return;
  std::memcpy(records, outcomes.data(), std::min(present, outcomes.size()) * sizeof(MQRR));
}

}  // namespace

Connection::ListEntry Connection::resolve_list_entry(const std::string& queue,
                                                     const std::string& qmgr) {
  ListEntry entry{queue, qmgr, MQRC_NONE, {}, {}};
  if (!qmgr.empty() && qmgr != qmgr_.name_) {
    entry.remote = remote_by_qmgr(queue, qmgr);
    if (!entry.remote) entry.reason = MQRC_UNKNOWN_REMOTE_Q_MGR;
    return entry;
  }
  std::string name = queue;
  if (const auto alias = qmgr_.aliases_.find(queue); alias != qmgr_.aliases_.end()) {
    // A list takes queues only: an alias of a topic is refused.
    if (alias->second.type == AliasTarget::kTopic || qmgr_.aliases_.count(alias->second.target) ||
        qmgr_.models_.count(alias->second.target)) {
      entry.reason = MQRC_ALIAS_BASE_Q_TYPE_ERROR;
      return entry;
    }
    name = alias->second.target;
  }
  if (const auto remote = qmgr_.remote_queues_.find(name); remote != qmgr_.remote_queues_.end()) {
    if (qmgr_.queues_.find(remote->second.transmission_queue)) {
      entry.remote = remote->second;
    } else {
      entry.reason = MQRC_UNKNOWN_OBJECT_NAME;
    }
  } else if (qmgr_.models_.count(name) != 0) {
    entry.reason = MQRC_Q_TYPE_ERROR;  // a model queue takes no messages
  } else if (qmgr_.queues_.find(name)) {
    entry.local_queue = name;
  } else {
    entry.reason = name == queue ? MQRC_UNKNOWN_OBJECT_NAME : MQRC_UNKNOWN_ALIAS_BASE_Q;
  }
  return entry;
}

Connection::Outcome Connection::open_distribution_list(MQOD& od, MQLONG options,
                                                       OpenObject& object) {
  unsigned char* names = record_array(&od, od.ObjectRecOffset, od.ObjectRecPtr);
  if (names == nullptr) return {MQCC_FAILED, MQRC_OBJECT_RECORDS_ERROR};
  if (od.ResponseRecOffset != 0 && od.ResponseRecPtr != nullptr) {
    return {MQCC_FAILED, MQRC_RESPONSE_RECORDS_ERROR};
  }
  // A list is opened for putting only.
  if ((options & (kInputOptions | MQOO_BROWSE | MQOO_INQUIRE | MQOO_SET)) != 0) {
    return {MQCC_FAILED, MQRC_OPTION_NOT_VALID_FOR_TYPE};
  }
  std::vector<MQRR> outcomes;
  od.KnownDestCount = od.UnknownDestCount = od.InvalidDestCount = 0;
  for (MQLONG i = 0; i < od.RecsPresent; ++i) {
    MQOR record;
    std::memcpy(&record, names + static_cast<std::size_t>(i) * sizeof(MQOR), sizeof record);
    ListEntry entry =
        resolve_list_entry(field_text(record.ObjectName), field_text(record.ObjectQMgrName));
    if (entry.reason != MQRC_NONE) {
      ++od.InvalidDestCount;
    } else if (entry.remote) {
      ++od.UnknownDestCount;
    } else {
      ++od.KnownDestCount;
    }
    outcomes.push_back({entry.reason == MQRC_NONE ? MQCC_OK : MQCC_FAILED, entry.reason});
    object.list.push_back(std::move(entry));
  }
  const MQRR outcome = combined(outcomes);
  if (outcome.Reason == MQRC_MULTIPLE_REASONS) {
    answer_records(record_array(&od, od.ResponseRecOffset, od.ResponseRecPtr),
                   static_cast<std::size_t>(od.RecsPresent), outcomes);
  }
  if (od.Version >= 3) {
    fill_blank_padded(od.ResolvedQName, "");
    fill_blank_padded(od.ResolvedQMgrName, "");
  }
  if (od.Version >= 4) od.ResolvedType = qmgr_.copy_settings_.distribution_list_resolved_type;
  object.object_name = field_text(od.ObjectName);
  return {outcome.CompCode, outcome.Reason};
}

MQLONG Connection::check_put_message_records(const MQPMO& pmo) const {
  if (pmo.Version < 2 || pmo.RecsPresent == 0) return MQRC_NONE;
  if (pmo.PutMsgRecOffset != 0 && pmo.PutMsgRecPtr != nullptr) return MQRC_PUT_MSG_RECORDS_ERROR;
  if (pmo.ResponseRecOffset != 0 && pmo.ResponseRecPtr != nullptr) {
    return MQRC_RESPONSE_RECORDS_ERROR;
  }
  const bool records = pmo.PutMsgRecOffset != 0 || pmo.PutMsgRecPtr != nullptr;
  if (!records) return MQRC_NONE;
  if ((pmo.PutMsgRecFields & ~kPutMessageRecordFields) != 0) return MQRC_PMO_RECORD_FLAGS_ERROR;
  // An accounting token is identity context: only a putter that sets it
  // may give one.
  if ((pmo.PutMsgRecFields & MQPMRF_ACCOUNTING_TOKEN) != 0 &&
      (pmo.Options & (MQPMO_SET_IDENTITY_CONTEXT | MQPMO_SET_ALL_CONTEXT)) == 0) {
    return MQRC_PMO_RECORD_FLAGS_ERROR;
  }
  return MQRC_NONE;
}

Connection::Outcome Connection::put_to_list(OpenObject& object, ComposedPut composed, MQMD* md,
                                            MQPMO& pmo, MQLONG length, const void* buffer) {
  // The identifiers as given, before MQ makes any: each destination gets
  // its own message id unless one is given for it, and the application's
  // descriptor keeps the one it had.
  MQBYTE given_msg_id[24];
  std::memcpy(given_msg_id, composed.md.MsgId, sizeof given_msg_id);
  MQBYTE md_msg_id[24] = {};
  if (md != nullptr) std::memcpy(md_msg_id, md->MsgId, sizeof md_msg_id);
  const StoredMessage base = build_message(std::move(composed), md, &pmo, length, buffer);
  if (md != nullptr) std::memcpy(md->MsgId, md_msg_id, sizeof md->MsgId);

  const bool records = pmo.Version >= 2 && pmo.RecsPresent > 0;
  unsigned char* put_records =
      records ? record_array(&pmo, pmo.PutMsgRecOffset, pmo.PutMsgRecPtr) : nullptr;
  const PutMessageRecordLayout layout = put_message_record_layout(pmo.PutMsgRecFields);
  const bool syncpoint = (pmo.Options & MQPMO_SYNCPOINT) != 0;
  pmo.KnownDestCount = pmo.UnknownDestCount = pmo.InvalidDestCount = 0;

  std::vector<MQRR> outcomes;
  for (std::size_t i = 0; i < object.list.size(); ++i) {
    const ListEntry& entry = object.list[i];
    if (entry.reason != MQRC_NONE) {
      // A queue that did not open gets nothing, its record all the same.
      outcomes.push_back({MQCC_FAILED, entry.reason});
      ++pmo.InvalidDestCount;
      continue;
    }
    StoredMessage message = base;
    MQMD& copy = message.md;
    unsigned char* record = put_records != nullptr && i < static_cast<std::size_t>(pmo.RecsPresent)
                                ? put_records + i * layout.length
                                : nullptr;
    auto field = [&](std::size_t offset) {
      return record != nullptr && offset != PutMessageRecordLayout::kAbsent ? record + offset
                                                                            : nullptr;
    };
    const MQBYTE* wanted_id = field(layout.msg_id) != nullptr ? field(layout.msg_id) : given_msg_id;
    if ((pmo.Options & MQPMO_NEW_MSG_ID) != 0 || all_zero(wanted_id, 24)) {
      new_message_id(copy.MsgId, qmgr_.name_);
    } else {
      std::memcpy(copy.MsgId, wanted_id, 24);
    }
    // One new correlation id serves every destination; otherwise a
    // record's own.
    if (auto* correl_id = field(layout.correl_id);
        correl_id != nullptr && (pmo.Options & MQPMO_NEW_CORREL_ID) == 0) {
      std::memcpy(copy.CorrelId, correl_id, 24);
    }
    if (auto* group_id = field(layout.group_id)) std::memcpy(copy.GroupId, group_id, 24);
    if (auto* feedback = field(layout.feedback)) std::memcpy(&copy.Feedback, feedback, 4);
    if (auto* token = field(layout.accounting_token)) std::memcpy(copy.AccountingToken, token, 32);
    // The ids come back in the records that have room for them.
    if (auto* msg_id = field(layout.msg_id)) std::memcpy(msg_id, copy.MsgId, 24);
    if (auto* correl_id = field(layout.correl_id)) std::memcpy(correl_id, copy.CorrelId, 24);

    if (entry.remote) {
      send_on(*entry.remote, std::move(message), syncpoint);
      outcomes.push_back({MQCC_OK, MQRC_NONE});
      ++pmo.UnknownDestCount;
      continue;
    }
    const auto queue = qmgr_.queues_.find(entry.local_queue);
    const MQLONG refused = queue == nullptr ? MQRC_Q_DELETED : refusal_with_stream(queue);
    if (refused != MQRC_NONE) {
      outcomes.push_back({MQCC_FAILED, refused});
      ++pmo.InvalidDestCount;
      continue;
    }
    store(queue, std::move(message), syncpoint);
    outcomes.push_back({MQCC_OK, MQRC_NONE});
    ++pmo.KnownDestCount;
  }
  fill_blank_padded(pmo.ResolvedQName, "");
  fill_blank_padded(pmo.ResolvedQMgrName, "");
  const MQRR outcome = combined(outcomes);
  if (outcome.Reason == MQRC_MULTIPLE_REASONS && records) {
    answer_records(record_array(&pmo, pmo.ResponseRecOffset, pmo.ResponseRecPtr),
                   static_cast<std::size_t>(pmo.RecsPresent), outcomes);
  }
  object.put_outcomes = std::move(outcomes);
  return {outcome.CompCode, outcome.Reason};
}

}  // namespace mqsim
