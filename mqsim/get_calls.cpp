// MQGET: the message, its properties handed out as the application and
// the exits asked for them.
#include <array>
#include <cstring>
#include "message_handles.h"
#include "mqi_common.h"
#include "mqi_defaults.h"
#include "property_delivery.h"
#include "rfh2.h"

namespace mqsim {

using namespace mqi;

void Connection::hand_out_properties(StoredMessage& message, const MQGMO* gmo,
                                     MQLONG property_control) {
  auto& handles = MessageHandles::instance();
  // First the exits take what is under their prefixes, unless they opted
  // out for this call: then MQ leaves it with the message.
  std::vector<Property> for_application;
  struct ForExit {
    const ExitInstance* exit;
    Property property;
  };
  std::vector<ForExit> for_exits;
  for (const auto& property : message.properties) {
    bool taken = false;
    for (auto& exit_instance : exits_) {
      const MQHMSG handle = exit_instance->current_message_handle();
      if (handle != MQHM_NONE && handle != MQHM_UNUSABLE_HMSG &&
          property_under(property.name, exit_instance->exit_property_prefix())) {
        for_exits.push_back({exit_instance.get(), property});
        taken = true;
      }
    }
    if (!taken) for_application.push_back(property);
  }
  const MQLONG options = gmo != nullptr ? gmo->Options : MQGMO_PROPERTIES_AS_Q_DEF;
  const bool application_handle = has_message_handle(gmo);
  const PropertyForm form =
      property_form(property_control, options, application_handle, for_application)
          .value_or(PropertyForm::kDiscarded);
  for (auto& [exit_instance, property] : for_exits) {
    if (!exit_instance->settings().exit_properties_under_every_setting &&
        form != PropertyForm::kHandle) {
      continue;
    }
    const MQHMSG handle = exit_instance->current_message_handle();
    auto own = handles.properties(handle).value_or(std::vector<Property>{});
    own.push_back(std::move(property));
    handles.replace_all(handle, own);
  }
  switch (form) {
    case PropertyForm::kHandle: handles.replace_all(gmo->MsgHandle, for_application); break;
    case PropertyForm::kRfh2:
      if (!for_application.empty()) {
        const std::string format(message.md.Format, sizeof message.md.Format);
        auto header = build_rfh2(for_application, format, message.md.CodedCharSetId);
        message.data.insert(message.data.begin(), header.begin(), header.end());
        std::memcpy(message.md.Format, "MQHRF2  ", 8);
      }
      break;
    case PropertyForm::kDiscarded: break;
  }
}

MessageFilter Connection::selection(const OpenObject& object, const std::shared_ptr<Queue>& queue,
                                    const MQMD& input, const MQGMO& gmo) const {
  const MQLONG options = gmo.Options;
  const MQLONG match =
      gmo.Version >= 2 ? gmo.MatchOptions : MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID;
  const bool under_cursor =
      (options & (MQGMO_BROWSE_MSG_UNDER_CURSOR | MQGMO_MSG_UNDER_CURSOR)) != 0;
  // MQGMO_BROWSE_FIRST starts before the first message; MQGMO_BROWSE_NEXT
  // after the cursor, or from the start before any browse.
  const std::optional<QueuePosition> after =
      (options & MQGMO_BROWSE_NEXT) != 0 ? object.browse_cursor : std::nullopt;
  const std::optional<QueuePosition> cursor = object.browse_cursor;
  const std::optional<QueuePosition> own_lock =
      object.lock ? std::optional<QueuePosition>(object.lock->position()) : std::nullopt;
  std::array<MQBYTE, 24> msg_id{}, correl_id{};
  std::memcpy(msg_id.data(), input.MsgId, 24);
  std::memcpy(correl_id.data(), input.CorrelId, 24);
  return [=](const StoredMessage& m) {
    // A message under another handle's browse lock is for that handle only.
    if (m.position != own_lock && queue->locked(m.position)) return false;
    // Under the cursor the ids do not count: the message is the one there.
    if (under_cursor) return cursor && m.position == *cursor;
    if (after && !comes_before(*after, m.position)) return false;
    if ((match & MQMO_MATCH_MSG_ID) && !all_zero(msg_id.data(), 24) &&
        std::memcmp(m.md.MsgId, msg_id.data(), 24) != 0) {
      return false;
    }
    return !((match & MQMO_MATCH_CORREL_ID) && !all_zero(correl_id.data(), 24) &&
             std::memcmp(m.md.CorrelId, correl_id.data(), 24) != 0);
  };
}

namespace {

bool browses(MQLONG options) {
  return (options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT | MQGMO_BROWSE_MSG_UNDER_CURSOR)) != 0;
}

bool under_the_cursor(MQLONG options) {
  return (options & (MQGMO_BROWSE_MSG_UNDER_CURSOR | MQGMO_MSG_UNDER_CURSOR)) != 0;
}

// Why MQ refuses the get's arguments before it looks at the queue, as its
// reasons say; MQRC_NONE when it does not.
MQLONG refusal_of_arguments(MQLONG open_options, const MQMD* md, const MQGMO* gmo, MQLONG length,
                            const void* buffer, const MQLONG* data_length) {
  if (md != nullptr && std::memcmp(md->StrucId, "MD  ", 4) != 0) return MQRC_MD_ERROR;
  if (gmo == nullptr || std::memcmp(gmo->StrucId, "GMO ", 4) != 0) return MQRC_GMO_ERROR;
  const MQLONG options = gmo->Options;
  const bool browse = browses(options);
  if ((browse || under_the_cursor(options) || (options & (MQGMO_LOCK | MQGMO_UNLOCK)) != 0) &&
      (open_options & MQOO_BROWSE) == 0) {
    return MQRC_NOT_OPEN_FOR_BROWSE;
  }
  if ((options & MQGMO_UNLOCK) != 0) return MQRC_NONE;  // no message: nothing else is checked
  if ((options & MQGMO_WAIT) != 0 && gmo->WaitInterval < 0 && gmo->WaitInterval != MQWI_UNLIMITED) {
    return MQRC_WAIT_INTERVAL_ERROR;
  }
  if (!browse && (open_options & kInputOptions) == 0) return MQRC_NOT_OPEN_FOR_INPUT;
  if (length < 0 || (length > 0 && buffer == nullptr) || data_length == nullptr) {
    return MQRC_BUFFER_LENGTH_ERROR;
  }
  if ((options & MQGMO_PROPERTIES_IN_HANDLE) != 0 && !has_message_handle(gmo)) {
    return MQRC_HMSG_ERROR;
  }
  return MQRC_NONE;
}

// The exit handles that a get failing with 2080 leaves as they were, with
// what they held.
using KeptHandles = std::vector<std::pair<MQHMSG, std::vector<Property>>>;
KeptHandles handles_kept_on_truncation(const std::vector<std::unique_ptr<ExitInstance>>& exits) {
  KeptHandles kept;
  auto& handles = MessageHandles::instance();
  for (const auto& exit_instance : exits) {
    const MQHMSG handle = exit_instance->current_message_handle();
    if (exit_instance->settings().exit_handle_filled_on_truncated_failure || handle == MQHM_NONE ||
        handle == MQHM_UNUSABLE_HMSG) {
      continue;
    }
    kept.emplace_back(handle, handles.properties(handle).value_or(std::vector<Property>{}));
  }
  return kept;
}

}  // namespace

MQLONG Connection::take_or_browse(OpenObject& object, const std::shared_ptr<Queue>& queue,
                                  const StoredMessage& candidate, MQLONG options) {
  if (browses(options)) {
    object.browse_cursor = candidate.position;
    // One lock a handle: locking this message gives up the last.
    if ((options & MQGMO_LOCK) != 0) {
      object.lock.reset();
      object.lock = std::make_shared<MessageLock>(queue, candidate.position);
    }
    return MQRC_NONE;
  }
  const QueuePosition position = candidate.position;
  const auto taken =
      queue->get([&](const StoredMessage& m) { return m.position == position; }, 0, true);
  if (!taken) return under_the_cursor(options) ? MQRC_NO_MSG_UNDER_CURSOR : MQRC_NO_MSG_AVAILABLE;
  if (object.lock && object.lock->position() == position) object.lock.reset();
  // Under syncpoint it stays the unit of work's until MQCMIT or MQBACK.
  const bool syncpoint =
      (options & MQGMO_SYNCPOINT) != 0 ||
      ((options & MQGMO_SYNCPOINT_IF_PERSISTENT) != 0 && taken->md.Persistence == MQPER_PERSISTENT);
  if (syncpoint) {
    held_gets_.push_back({queue, *taken});
  } else {
    report_delivery(*taken);
  }
  return MQRC_NONE;
}

void Connection::get(MQHOBJ hobj, MQMD* md, MQGMO* gmo, MQLONG length, void* buffer,
                     MQLONG* data_length, MQLONG* comp_code, MQLONG* reason) {
  const auto found = objects_.find(hobj);
  if (found == objects_.end()) return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
  OpenObject& object = found->second;
  if (const MQLONG r = refusal_of_arguments(object.options, md, gmo, length, buffer, data_length);
      r != MQRC_NONE) {
    return set_result(comp_code, reason, MQCC_FAILED, r);
  }
  const MQLONG options = gmo->Options;
  if ((options & MQGMO_UNLOCK) != 0) {
    // Only the lock changes: no message, and the descriptor, buffer and
    // lengths are left as they are.
    if (!object.lock) return set_result(comp_code, reason, MQCC_WARNING, MQRC_NO_MSG_LOCKED);
    object.lock.reset();
    return set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
  }
  auto queue = qmgr_.queues_.find(object.name);
  if (!queue) return set_result(comp_code, reason, MQCC_FAILED, MQRC_Q_DELETED);
  // Without a descriptor the handle's stands in for it, unless the
  // properties are to come back in the data.
  const bool application_handle = has_message_handle(gmo);
  const bool properties_in_data = (options & MQGMO_PROPERTIES_FORCE_MQRFH2) != 0 ||
                                  ((options & (MQGMO_PROPERTIES_IN_HANDLE | MQGMO_NO_PROPERTIES |
                                               MQGMO_PROPERTIES_COMPATIBILITY)) == 0 &&
                                   queue->attributes.property_control == MQPROP_FORCE_MQRFH2);
  if (md == nullptr && (!application_handle || properties_in_data)) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_MD_ERROR);
  }
  // Only as much of the descriptor as its version holds is read.
  const MQMD input = md != nullptr ? full_descriptor(*md)
                                   : MessageHandles::instance()
                                         .descriptor(gmo->MsgHandle)
                                         .value_or(message_descriptor("        "));

  // A browse that fails leaves the cursor where it was, but MQGMO_BROWSE_FIRST
  // puts it before the first message.
  if ((options & MQGMO_BROWSE_FIRST) != 0) object.browse_cursor.reset();
  const bool under_cursor = under_the_cursor(options);
  const long wait = (options & MQGMO_WAIT) != 0 && !under_cursor
                        ? (gmo->WaitInterval == MQWI_UNLIMITED ? -1L : gmo->WaitInterval)
                        : 0L;
  // A message whose expiry has passed is discarded where the get would
  // have found it, with its report.
  const MessageFilter filter = selection(object, queue, input, *gmo);
  discard_expired(queue, filter);
  auto candidate = queue->get(filter, wait, false);
  if (!candidate) {
    return set_result(comp_code, reason, MQCC_FAILED,
                      under_cursor ? MQRC_NO_MSG_UNDER_CURSOR : MQRC_NO_MSG_AVAILABLE);
  }

  StoredMessage message = *candidate;
  present_expiry(message);
  const KeptHandles kept_handles = handles_kept_on_truncation(exits_);
  hand_out_properties(message, gmo, queue->attributes.property_control);
  const bool accept_truncated = (options & MQGMO_ACCEPT_TRUNCATED_MSG) != 0;
  const bool fits = message.data.size() <= static_cast<std::size_t>(length);
  // A message too long for its buffer stays where it was (and the cursor
  // too), unless the application accepts the truncation.
  if (fits || accept_truncated) {
    if (const MQLONG r = take_or_browse(object, queue, *candidate, options); r != MQRC_NONE) {
      return set_result(comp_code, reason, MQCC_FAILED, r);
    }
  }
  // The descriptor and as much data as fits come back even when the
  // message stays on the queue because it does not fit.
  auto& handles = MessageHandles::instance();
  if (md != nullptr) copy_descriptor_out(message.md, *md);
  if (application_handle) handles.set_descriptor(gmo->MsgHandle, message.md);
  fill_blank_padded(gmo->ResolvedQName, object.name);
  const std::size_t copied = std::min(message.data.size(), static_cast<std::size_t>(length));
  if (copied > 0) std::memcpy(buffer, message.data.data(), copied);
  *data_length = static_cast<MQLONG>(message.data.size());
  if (gmo->Version >= 3) gmo->ReturnedLength = static_cast<MQLONG>(copied);
  if (!fits) {
    if (!accept_truncated && !browses(options)) {
      for (const auto& [handle, properties] : kept_handles) handles.replace_all(handle, properties);
    }
    return set_result(comp_code, reason, MQCC_WARNING,
                      accept_truncated ? MQRC_TRUNCATED_MSG_ACCEPTED : MQRC_TRUNCATED_MSG_FAILED);
  }
  set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
}

void Connection::MQGET(MQHOBJ Hobj, PMQMD pMsgDesc, PMQGMO pGetMsgOpts, MQLONG BufferLength,
                       PMQVOID pBuffer, PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQHOBJ hobj = Hobj;
  PMQMD md = pMsgDesc;
  PMQGMO gmo = pGetMsgOpts;
  MQLONG length = BufferLength;
  PMQVOID buffer = pBuffer;
  MQLONG local_length = 0;
  PMQLONG data_length = pDataLength != nullptr ? pDataLength : &local_length;
  const Chain chain = run_before<MQ_GET_EXIT>(MQXF_GET, &hconn, &hobj, &md, &gmo, &length, &buffer,
                                              &data_length, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    get(hobj, md, gmo, length, buffer, data_length, pCompCode, pReason);
  }
  after_response(run_after<MQ_GET_EXIT>(MQXF_GET, chain, &hconn, &hobj, &md, &gmo, &length, &buffer,
                                        &data_length, pCompCode, pReason),
                 pCompCode, pReason);
}

}  // namespace mqsim
