// Report messages as MQ makes them from the Report options of the message
// they report on: confirm on arrival (COA), confirm on delivery (COD),
// expiration and exception. Positive and negative action notifications
// (PAN, NAN) are the receiving application's to make; MQ only carries
// them.
#pragma once

#include <string>

#include "message.h"
#include "mq/mq_constants.h"

namespace mqsim {

enum class ReportKind { kArrival, kDelivery, kExpiration, kException };

// What a Report field asks of one kind: no report, or one with no data,
// with the first 100 bytes of the message's data, or with all of it.
enum class ReportData { kNotRequested, kNoData, kFirst100Bytes, kAllData };
ReportData report_requested(MQLONG report, ReportKind kind);

// Who makes a report, and when.
struct ReportMaker {
  std::string qmgr_name;
  // The origin context: the queue manager's (PutApplType MQAT_QMGR,
  // PutApplName its name), or that of the application named below.
  bool origin_from_queue_manager = true;
  MQLONG appl_type = MQAT_QMGR;
  std::string appl_name;
  long long now_millis = 0;  // of the clock the original's expiry counts by
};

// The report of `kind` on `original` with `feedback` (MQFB_* or, for an
// exception, the reason code): MsgType MQMT_REPORT; MsgId and CorrelId as
// the original's MQRO_PASS_MSG_ID / MQRO_PASS_CORREL_ID say (by default a
// new MsgId, and the original's MsgId as CorrelId); Priority, Persistence
// and identity context the original's; Expiry its remainder and Report
// its MQRO_DISCARD_MSG only with MQRO_PASS_DISCARD_AND_EXPIRY, otherwise
// unlimited and none; the data the options ask for; the properties whose
// copy options name reports. Nothing when the original asks for no such
// report. ReplyToQ is blank and ReplyToQMgr the maker's.
std::optional<StoredMessage> make_report(const StoredMessage& original, ReportKind kind,
                                         MQLONG feedback, const ReportMaker& maker);

// Whether the queue manager reports on a message at all: not on one that is
// only passing through, on a transmission queue or a dead-letter queue.
bool reported_on(const StoredMessage& message);

}  // namespace mqsim
