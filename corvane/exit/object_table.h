// Object handle to destination: what the exit learned about each handle of
// one connection when the application opened it. A handle leaves the table
// when the application closes it, and the buckets double whenever the
// table holds more handles than buckets, so that a lookup stays one short
// chain however many handles a connection opens. Not locked: a table
// belongs to one connection, whose exit functions MQ calls one at a time.
#pragma once

#include <cstdint>

#include "mq/mq_types.h"

extern "C" {

struct ObjHandleNode {
  MQHOBJ hobj;
  int32_t destTracingLevel;
  int32_t objectType;
  char operationName[256];  // at most 255 characters; empty: learned at the first get
  // 1 when a message through this handle may be one of several copies MQ
  // makes of it (a distribution list, a queue that resolves to a topic, a
  // subscription's queue, a streaming queue): a put sets no span id aside
  // for its consumer, a get takes one of its own. Recording the handle
  // again clears it.
  int32_t deliversCopies;
  // The topic string MQ resolved the handle's destination to (MQOPEN's
  // ResObjectString for a topic, or a queue that is an alias of one;
  // MQSUB's for a subscription's queue), and the subscription's name where
  // it has one: what a backend names the destination by. Empty when none;
  // recording the handle again clears both.
  char topicString[256];
  char subscriptionName[256];
  ObjHandleNode* next;
};

struct ObjectTable {
  int32_t bucketCount;
  ObjHandleNode** buckets;
  int32_t nodeCount;  // handles recorded now
};

// A table with bucketCount empty buckets, or null when memory runs out or
// the count is not positive.
ObjectTable* createObjectTable(int32_t bucketCount);

// Bucket index of a handle, 0 to bucketCount - 1 for every handle value.
int32_t hashCode(const ObjectTable* table, MQHOBJ hobj);

// Records or replaces what is known about hobj. A name longer than 255
// characters is cut. A node that cannot be allocated is skipped; buckets
// that cannot be doubled leave the table as it was, only slower.
void insertAnObjHandleNode(ObjectTable* table, MQHOBJ hobj, int32_t destTracingLevel,
                           const char* name, int32_t objectType);

// The node of hobj, with its name copied into name (256 bytes); null, and
// name untouched, when the handle was never recorded.
ObjHandleNode* getObjHandleNode(ObjectTable* table, MQHOBJ hobj, char* name);

// Forgets hobj (closed, or handed out again for something the exit learns
// later); nothing happens when it was never recorded.
void removeObjHandleNode(ObjectTable* table, MQHOBJ hobj);

void freeObjectTable(ObjectTable* table);

}  // extern "C"
