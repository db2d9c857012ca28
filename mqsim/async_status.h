// MQSTAT's status structure and exit function type, and what a connection
// keeps of its asynchronous puts until MQSTAT reports it.
#pragma once

#include <cstddef>
#include <string>

#include "mq/mq_constants.h"
#include "mq/mq_structs.h"

extern "C" {

// Status reporting structure; ObjectString onwards exist from Version 2.
struct MQSTS {
  MQCHAR StrucId[4];  // "STAT"
  MQLONG Version;
  MQLONG CompCode;
  MQLONG Reason;
  MQLONG PutSuccessCount;
  MQLONG PutWarningCount;
  MQLONG PutFailureCount;
  MQLONG ObjectType;
  MQCHAR ObjectName[48];
  MQCHAR ObjectQMgrName[48];
  MQCHAR ResolvedObjectName[48];
  MQCHAR ResolvedQMgrName[48];
  MQCHARV ObjectString;
  MQCHARV SubName;
  MQLONG OpenOptions;
  MQLONG SubOptions;
};
typedef MQSTS* PMQSTS;
typedef PMQSTS* PPMQSTS;
static_assert(sizeof(MQSTS) == 280);
static_assert(offsetof(MQSTS, ObjectType) == 28);
static_assert(offsetof(MQSTS, ObjectName) == 32);
static_assert(offsetof(MQSTS, ResolvedQMgrName) == 176);
static_assert(offsetof(MQSTS, ObjectString) == 224, "MQSTS version 1 length");
static_assert(offsetof(MQSTS, SubName) == 248);
static_assert(offsetof(MQSTS, OpenOptions) == 272);
static_assert(offsetof(MQSTS, SubOptions) == 276);

typedef void MQ_STAT_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQLONG pType,
                          PPMQSTS ppStatus, PMQLONG pCompCode, PMQLONG pReason);

}  // extern "C"

namespace mqsim {

// The outcome of the asynchronous puts since the last MQSTAT: how many
// went, warned and failed (a distribution list's destinations each
// count), and the first trouble, a later failure replacing a first
// warning.
class AsyncPutStatus {
 public:
  struct Object {
    MQLONG type = MQOT_Q;
    std::string name;  // as the application opened it
    std::string qmgr;
    std::string resolved_name;
    std::string resolved_qmgr;
    std::string object_string;  // the topic string of a topic
  };

  void record(MQLONG comp_code, MQLONG reason, const Object& object) {
    if (comp_code == MQCC_OK) {
      ++successes_;
      return;
    }
    ++(comp_code == MQCC_WARNING ? warnings_ : failures_);
    if (comp_code_ == MQCC_OK || (comp_code_ == MQCC_WARNING && comp_code == MQCC_FAILED)) {
      comp_code_ = comp_code;
      reason_ = reason;
      object_ = object;
    }
  }

  // Fills the structure as far as its version reaches and starts afresh.
  // MQSTS' own MQCHARV for ObjectString says where its text goes.
  void report_and_reset(MQSTS& status);

 private:
  MQLONG comp_code_ = MQCC_OK;
  MQLONG reason_ = MQRC_NONE;
  MQLONG successes_ = 0;
  MQLONG warnings_ = 0;
  MQLONG failures_ = 0;
  Object object_;
};

}  // namespace mqsim
