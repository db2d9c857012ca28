// What MQOPEN shows the exit about destinations that deliver copies of one
// message: a distribution list, a queue that resolves to a topic, a
// streaming queue named in the configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blank_padded.h"
#include "exit/api_exits.h"
#include "exit/object_table.h"
#include "exit/trace_levels.h"
#include "in_process_exit.h"
#include "mq/mq_constants.h"

namespace {

class CopyPaths : public testsupport::InProcessExit {
 protected:
  recording::Script script() const override {
    recording::Script s;
    s.dest_off = "^OFF\\.";
    s.dest_quiet = "^QUIET\\.";
    s.streaming_queues = "^STREAM\\.";
    return s;
  }

  // Runs OpenAfter as MQ does after an MQOPEN that returned hobj.
  const ObjHandleNode* open_after(MQOD& od, MQHOBJ hobj, std::string& name) {
    MQAXP& parms = connection().exit().prepare_call(MQXR_AFTER, MQXF_OPEN);
    MQOD* pod = &od;
    MQLONG options = MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF;
    MQHOBJ* phobj = &hobj;
    MQLONG cc = MQCC_OK, rc = MQRC_NONE;
    OpenAfter(&parms, &connection().exit().context(), hconn(), &pod, &options, &phobj, &cc, &rc);
    char found[256] = {};
    const ObjHandleNode* node = getObjHandleNode(area()->objectTable, hobj, found);
    name = found;
    return node;
  }
};

struct Records {
  MQOD od{};
  MQOR records[3]{};
};

TEST_F(CopyPaths, MqopenRecordsWhetherAHandlesMessagesReachSeveralConsumers) {
  struct Case {
    const char* what;
    MQLONG version;
    const char* object;
    MQLONG resolved_type;
    std::vector<std::string> list;  // a distribution list's queues
    bool by_offset;                 // records found by offset, else by pointer
    const char* name;
    int32_t level;
    int32_t copies;
  } const cases[] = {
      {"a queue", 1, "APP.Q", 0, {}, false, "APP.Q", TRACE_LEVEL_NORMAL, 0},
      {"a queue, MQOD Version 4", 4, "APP.Q", MQOT_Q, {}, false, "APP.Q", TRACE_LEVEL_NORMAL, 0},
      {"an alias queue that resolves to a topic",
       4,
       "ALIAS.PRICES",
       MQOT_TOPIC,
       {},
       false,
       "ALIAS.PRICES",
       TRACE_LEVEL_NORMAL,
       1},
      {"a streaming queue",
       1,
       "STREAM.ORDERS",
       0,
       {},
       false,
       "STREAM.ORDERS",
       TRACE_LEVEL_NORMAL,
       1},
      {"a list, by offset", 2, "", 0, {"APP.A", "APP.B"}, true, "APP.A", TRACE_LEVEL_NORMAL, 1},
      {"a list with a queue switched off",
       2,
       "",
       0,
       {"APP.A", "OFF.B", "QUIET.C"},
       false,
       "APP.A",
       TRACE_LEVEL_OFF,
       1},
      {"a list with a quiet queue",
       2,
       "",
       0,
       {"APP.A", "QUIET.C"},
       true,
       "APP.A",
       TRACE_LEVEL_QUIET,
       1},
  };
  MQHOBJ hobj = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Records r;
    std::memcpy(r.od.StrucId, "OD  ", 4);
    r.od.Version = c.version;
    r.od.ObjectType = MQOT_Q;
    mqsim::fill_blank_padded(r.od.ObjectName, c.object);
    r.od.ResolvedType = c.resolved_type;
    for (std::size_t i = 0; i < c.list.size(); ++i) {
      mqsim::fill_blank_padded(r.records[i].ObjectName, c.list[i]);
    }
    r.od.RecsPresent = static_cast<MQLONG>(c.list.size());
    if (!c.list.empty() && c.by_offset) {
      r.od.ObjectRecOffset = static_cast<MQLONG>(offsetof(Records, records));
    } else if (!c.list.empty()) {
      r.od.ObjectRecPtr = r.records;
    }
    std::string name;
    const ObjHandleNode* node = open_after(r.od, ++hobj, name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(node->destTracingLevel, c.level);
    EXPECT_EQ(node->deliversCopies, c.copies);
  }
}

// Opened again for something else, a handle value forgets its copies.
TEST_F(CopyPaths, RecordingAHandleAgainClearsWhatItsFormerObjectDelivered) {
  insertAnObjHandleNode(area()->objectTable, 9, TRACE_LEVEL_NORMAL, "STREAM.X", MQOT_Q);
  ObjHandleNode* node = getObjHandleNode(area()->objectTable, 9, nullptr);
  ASSERT_NE(node, nullptr);
  node->deliversCopies = 1;
  insertAnObjHandleNode(area()->objectTable, 9, TRACE_LEVEL_NORMAL, "APP.Q", MQOT_Q);
  EXPECT_EQ(getObjHandleNode(area()->objectTable, 9, nullptr)->deliversCopies, 0);
}

}  // namespace
