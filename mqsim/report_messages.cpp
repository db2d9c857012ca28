#include "report_messages.h"

#include <algorithm>
#include <cstring>

#include "dead_letter_header.h"
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

namespace {

constexpr std::size_t kReportDataBytes = 100;

struct KindOptions {
  MQLONG plain;
  MQLONG with_data;
  MQLONG with_full_data;
};

KindOptions options_of(ReportKind kind) {
  switch (kind) {
    case ReportKind::kArrival: return {MQRO_COA, MQRO_COA_WITH_DATA, MQRO_COA_WITH_FULL_DATA};
    case ReportKind::kDelivery: return {MQRO_COD, MQRO_COD_WITH_DATA, MQRO_COD_WITH_FULL_DATA};
    case ReportKind::kExpiration:
      return {MQRO_EXPIRATION, MQRO_EXPIRATION_WITH_DATA, MQRO_EXPIRATION_WITH_FULL_DATA};
    case ReportKind::kException:
      return {MQRO_EXCEPTION, MQRO_EXCEPTION_WITH_DATA, MQRO_EXCEPTION_WITH_FULL_DATA};
  }
  return {};
}

}  // namespace

ReportData report_requested(MQLONG report, ReportKind kind) {
  // Each wider option holds the bits of the narrower ones.
  const KindOptions options = options_of(kind);
  if ((report & options.with_full_data) == options.with_full_data) return ReportData::kAllData;
  if ((report & options.with_data) == options.with_data) return ReportData::kFirst100Bytes;
  if ((report & options.plain) == options.plain) return ReportData::kNoData;
  return ReportData::kNotRequested;
}

bool reported_on(const StoredMessage& message) {
  return std::memcmp(message.md.Format, "MQXMIT  ", 8) != 0 &&
         std::memcmp(message.md.Format, "MQDEAD  ", 8) != 0;
}

std::optional<StoredMessage> make_report(const StoredMessage& original, ReportKind kind,
                                         MQLONG feedback, const ReportMaker& maker) {
  const ReportData data = report_requested(original.md.Report, kind);
  if (data == ReportData::kNotRequested) return std::nullopt;
  const MQMD& from = original.md;
  StoredMessage report;
  MQMD& md = report.md;
  md = from;  // Version, Priority, Persistence, the data's Encoding, CCSID and Format
  md.MsgType = MQMT_REPORT;
  md.Feedback = feedback;
  const bool pass_discard_and_expiry = (from.Report & MQRO_PASS_DISCARD_AND_EXPIRY) != 0;
  md.Report = pass_discard_and_expiry ? (from.Report & MQRO_DISCARD_MSG) : MQRO_NONE;
  md.Expiry = MQEI_UNLIMITED;
  if (pass_discard_and_expiry && kind != ReportKind::kExpiration &&
      original.expires_at_millis != 0) {
    report.expires_at_millis = original.expires_at_millis;
    md.Expiry = static_cast<MQLONG>(
        std::max(1LL, (original.expires_at_millis - maker.now_millis + 99) / 100));
  }
  if ((from.Report & MQRO_PASS_MSG_ID) == 0) new_message_id(md.MsgId, maker.qmgr_name);
  if ((from.Report & MQRO_PASS_CORREL_ID) == 0) std::memcpy(md.CorrelId, from.MsgId, 24);
  md.BackoutCount = 0;
  fill_blank_padded(md.ReplyToQ, "");
  fill_blank_padded(md.ReplyToQMgr, maker.qmgr_name);
  // The identity context stays the original's; the origin is the maker's.
  md.PutApplType = maker.origin_from_queue_manager ? MQAT_QMGR : maker.appl_type;
  fill_blank_padded(md.PutApplName, maker.origin_from_queue_manager
                                        ? std::string_view(maker.qmgr_name).substr(0, 28)
                                        : std::string_view(maker.appl_name));
  put_date_and_time(md);
  fill_blank_padded(md.ApplOriginData, "");
  std::memset(md.GroupId, 0, sizeof md.GroupId);
  md.MsgSeqNumber = 1;
  md.Offset = 0;
  md.MsgFlags = 0;
  md.OriginalLength = MQOL_UNDEFINED;
  if (data == ReportData::kAllData) {
    report.data = original.data;
  } else if (data == ReportData::kFirst100Bytes) {
    report.data.assign(original.data.begin(),
                       original.data.begin() +
                           static_cast<long>(std::min(original.data.size(), kReportDataBytes)));
  }
  for (const auto& property : original.properties) {
    if ((property.copy_options & (MQCOPY_ALL | MQCOPY_REPORT)) != 0) {
      report.properties.push_back(property);
    }
  }
  return report;
}

void Connection::send_report_of(const StoredMessage& message, ReportKind kind, MQLONG feedback,
                                bool syncpoint) {
  if (!reported_on(message)) return;
  ReportMaker maker{qmgr_.name_, qmgr_.copy_settings_.report_origin_from_queue_manager,
                    identity_.appl_type, identity_.appl_name, now_millis()};
  if (auto made = make_report(message, kind, feedback, maker)) {
    send_report(std::move(*made), message.md, syncpoint);
  }
}

void Connection::report_arrival(const std::shared_ptr<Queue>& queue, const StoredMessage& message,
                                bool syncpoint) {
  if (queue == qmgr_.queues_.find(qmgr_.dead_letter_queue_)) return;
  // Under syncpoint the report waits with the message for MQCMIT.
  send_report_of(message, ReportKind::kArrival, MQFB_COA, syncpoint);
}

void Connection::report_delivery(const StoredMessage& message) {
  send_report_of(message, ReportKind::kDelivery, MQFB_COD, false);
}

void Connection::report_expiry(const StoredMessage& message) {
  send_report_of(message, ReportKind::kExpiration, MQFB_EXPIRATION, false);
}

void Connection::send_report(StoredMessage report, const MQMD& original, bool syncpoint) {
  std::string queue_name = field_text(original.ReplyToQ);
  const std::string qmgr_name = field_text(original.ReplyToQMgr);
  MQLONG why = MQRC_NONE;
  if (!qmgr_name.empty() && qmgr_name != qmgr_.name_) {
    if (const auto remote = remote_by_qmgr(queue_name, qmgr_name)) {
      return send_on(*remote, std::move(report), syncpoint);
    }
    why = MQRC_UNKNOWN_REMOTE_Q_MGR;
  } else {
    if (const auto alias = qmgr_.aliases_.find(queue_name);
        alias != qmgr_.aliases_.end() && alias->second.type == AliasTarget::kQueue) {
      queue_name = alias->second.target;
    }
    if (const auto remote = qmgr_.remote_queues_.find(queue_name);
        remote != qmgr_.remote_queues_.end()) {
      return send_on(remote->second, std::move(report), syncpoint);
    }
    const auto queue = qmgr_.queues_.find(queue_name);
    why = queue == nullptr ? MQRC_UNKNOWN_OBJECT_NAME : refusal(queue);
    if (why == MQRC_NONE) return store(queue, std::move(report), syncpoint);
  }
  // Undeliverable: discarded if the report says so, else dead-lettered
  // behind an MQDLH where there is a dead-letter queue.
  if ((report.md.Report & MQRO_DISCARD_MSG) != 0) return;
  const auto dead_letters = qmgr_.queues_.find(qmgr_.dead_letter_queue_);
  if (dead_letters == nullptr) return;
  StoredMessage dead = report;
  std::memcpy(dead.md.Format, kDeadLetterFormat, sizeof dead.md.Format);
  dead.data = wrap_dead_letter({why, queue_name, qmgr_name, qmgr_.name_.substr(0, 28), MQAT_QMGR},
                               report.md, report.data);
  put_or_hold(dead_letters, std::move(dead), syncpoint);
}

}  // namespace mqsim
