#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "exit/object_table.h"
#include "mq/mq_constants.h"

namespace {

struct TableDeleter {
  void operator()(ObjectTable* table) const { freeObjectTable(table); }
};
using Table = std::unique_ptr<ObjectTable, TableDeleter>;

Table make_table() { return Table(createObjectTable(16)); }

int chain_length(const ObjectTable* table, int bucket) {
  int n = 0;
  for (const ObjHandleNode* node = table->buckets[bucket]; node != nullptr; node = node->next) ++n;
  return n;
}

TEST(ObjectTable, HashesEveryHandleIntoTheBuckets) {
  auto table = make_table();
  struct Case {
    MQHOBJ hobj;
    int32_t bucket;
  } cases[] = {{0, 0},   {1, 1},   {17, 1},  {33, 1},       {-1, 1},
               {-17, 1}, {15, 15}, {-16, 0}, {INT_MAX, 15}, {INT_MIN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hobj);
    EXPECT_EQ(hashCode(table.get(), c.hobj), c.bucket);
  }
}

TEST(ObjectTable, RecordingAHandleAgainReplacesItsNode) {
  auto table = make_table();
  insertAnObjHandleNode(table.get(), 5, 3, "Q1", MQOT_Q);
  insertAnObjHandleNode(table.get(), 5, 11, "Q2", MQOT_TOPIC);
  EXPECT_EQ(chain_length(table.get(), 5), 1);
  char name[256] = "";
  ObjHandleNode* node = getObjHandleNode(table.get(), 5, name);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(name, "Q2");
  EXPECT_EQ(node->destTracingLevel, 11);
  EXPECT_EQ(node->objectType, MQOT_TOPIC);
}

TEST(ObjectTable, HandlesSharingABucketKeepTheirOwnNames) {
  auto table = make_table();
  insertAnObjHandleNode(table.get(), 1, 3, "ONE", MQOT_Q);
  insertAnObjHandleNode(table.get(), 17, 3, "SEVENTEEN", MQOT_Q);
  insertAnObjHandleNode(table.get(), 33, 6, "THIRTY.THREE", MQOT_Q);
  insertAnObjHandleNode(table.get(), -1, 2, "MINUS.ONE", MQOT_Q);
  EXPECT_EQ(chain_length(table.get(), 1), 4);
  struct Case {
    MQHOBJ hobj;
    const char* name;
  } cases[] = {{1, "ONE"}, {17, "SEVENTEEN"}, {33, "THIRTY.THREE"}, {-1, "MINUS.ONE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hobj);
    char name[256] = "";
    ASSERT_NE(getObjHandleNode(table.get(), c.hobj, name), nullptr);
    EXPECT_STREQ(name, c.name);
  }
}

TEST(ObjectTable, UnknownHandleLeavesTheNameBufferAlone) {
  auto table = make_table();
  insertAnObjHandleNode(table.get(), 1, 3, "ONE", MQOT_Q);
  char name[256] = "PREVIOUS";
  EXPECT_EQ(getObjHandleNode(table.get(), 17, name), nullptr);
  EXPECT_STREQ(name, "PREVIOUS");
}

TEST(ObjectTable, LongNamesAreCutTo255Characters) {
  auto table = make_table();
  const std::string long_name(300, 'N');
  insertAnObjHandleNode(table.get(), 9, 3, long_name.c_str(), MQOT_TOPIC);
  char name[256];
  std::memset(name, 'x', sizeof name);
  ASSERT_NE(getObjHandleNode(table.get(), 9, name), nullptr);
  EXPECT_EQ(std::string(name), std::string(255, 'N'));
}

TEST(ObjectTable, ARemovedHandleIsGoneAndItsNeighboursStay) {
  auto table = make_table();
  for (MQHOBJ h : {1, 17, 33}) insertAnObjHandleNode(table.get(), h, 3, "Q", MQOT_Q);
  removeObjHandleNode(table.get(), 17);
  removeObjHandleNode(table.get(), 99);  // never recorded: nothing happens
  EXPECT_EQ(table->nodeCount, 2);
  EXPECT_EQ(getObjHandleNode(table.get(), 17, nullptr), nullptr);
  EXPECT_NE(getObjHandleNode(table.get(), 1, nullptr), nullptr);
  EXPECT_NE(getObjHandleNode(table.get(), 33, nullptr), nullptr);
  insertAnObjHandleNode(table.get(), 17, 6, "AGAIN", MQOT_Q);
  char name[256] = "";
  ASSERT_NE(getObjHandleNode(table.get(), 17, name), nullptr);
  EXPECT_STREQ(name, "AGAIN");
}

// However many handles are open, and whatever their values' spacing, every
// chain stays short: the buckets double as the table fills.
TEST(ObjectTable, ChainsStayShortAsTheTableGrows) {
  struct Case {
    MQHOBJ first, step;
  } const cases[] = {{101, 1}, {-1, -1}, {16, 16}, {1000000, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    auto table = make_table();
    constexpr int kHandles = 10000;
    for (int i = 0; i < kHandles; ++i) {
      insertAnObjHandleNode(table.get(), c.first + i * c.step, 3, "Q", MQOT_Q);
    }
    EXPECT_EQ(table->nodeCount, kHandles);
    EXPECT_GE(table->bucketCount, kHandles);
    int longest = 0;
    for (int b = 0; b < table->bucketCount; ++b)
      longest = std::max(longest, chain_length(table.get(), b));
    EXPECT_LE(longest, c.step == 16 ? 16 : 2);
    for (int i = 0; i < kHandles; ++i) {
      ASSERT_NE(getObjHandleNode(table.get(), c.first + i * c.step, nullptr), nullptr) << i;
    }
  }
}

TEST(ObjectTable, RefusesANonPositiveBucketCount) {
  EXPECT_EQ(createObjectTable(0), nullptr);
  EXPECT_EQ(createObjectTable(-4), nullptr);
}

}  // namespace
