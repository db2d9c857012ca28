#include "exit/object_table.h"

#include <cstdint>
#include <cstdlib>

#include "util/bounded_format.h"

extern "C" ObjectTable* createObjectTable(int32_t bucketCount) {
  if (bucketCount <= 0) return nullptr;
  auto* table = static_cast<ObjectTable*>(std::calloc(1, sizeof(ObjectTable)));
  if (table == nullptr) return nullptr;
  table->buckets = static_cast<ObjHandleNode**>(
      std::calloc(static_cast<std::size_t>(bucketCount), sizeof(ObjHandleNode*)));
  if (table->buckets == nullptr) {
    std::free(table);
    return nullptr;
  }
  table->bucketCount = bucketCount;
  return table;
}

extern "C" int32_t hashCode(const ObjectTable* table, MQHOBJ hobj) {
  // Truncating remainder, made non-negative: -1 and -17 land in bucket 1.
  const int32_t remainder = hobj % table->bucketCount;
  return remainder < 0 ? -remainder : remainder;
}

namespace {

// Moves every node into twice as many buckets; on allocation failure the
// table keeps its buckets.
void double_buckets(ObjectTable* table) {
  if (table->bucketCount > INT32_MAX / 2) return;
  const int32_t count = table->bucketCount * 2;
  auto* buckets = static_cast<ObjHandleNode**>(
      std::calloc(static_cast<std::size_t>(count), sizeof(ObjHandleNode*)));
  if (buckets == nullptr) return;
  ObjHandleNode** old = table->buckets;
  const int32_t old_count = table->bucketCount;
  table->buckets = buckets;
  table->bucketCount = count;
  for (int32_t i = 0; i < old_count; ++i) {
    for (ObjHandleNode* node = old[i]; node != nullptr;) {
      ObjHandleNode* next = node->next;
      ObjHandleNode*& head = buckets[hashCode(table, node->hobj)];
      node->next = head;
      head = node;
      node = next;
    }
  }
  std::free(static_cast<void*>(old));
}

}  // namespace

extern "C" void insertAnObjHandleNode(ObjectTable* table, MQHOBJ hobj, int32_t destTracingLevel,
                                      const char* name, int32_t objectType) {
  if (table == nullptr) return;
  ObjHandleNode* node = table->buckets[hashCode(table, hobj)];
  while (node != nullptr && node->hobj != hobj) node = node->next;
  if (node == nullptr) {
    node = static_cast<ObjHandleNode*>(std::calloc(1, sizeof(ObjHandleNode)));
    if (node == nullptr) return;
    if (table->nodeCount >= table->bucketCount) double_buckets(table);
    ObjHandleNode*& head = table->buckets[hashCode(table, hobj)];
    node->hobj = hobj;
    node->next = head;
    head = node;
    ++table->nodeCount;
  }
  corvane::copy_text(node->operationName, sizeof node->operationName, name);
  node->destTracingLevel = destTracingLevel;
  node->objectType = objectType;
  node->deliversCopies = 0;
  node->topicString[0] = '\0';
  node->subscriptionName[0] = '\0';
}

extern "C" void removeObjHandleNode(ObjectTable* table, MQHOBJ hobj) {
  if (table == nullptr) return;
  for (ObjHandleNode** link = &table->buckets[hashCode(table, hobj)]; *link != nullptr;
       link = &(*link)->next) {
    if ((*link)->hobj == hobj) {
      ObjHandleNode* gone = *link;
      *link = gone->next;
      std::free(gone);
      --table->nodeCount;
      return;
    }
  }
}

extern "C" ObjHandleNode* getObjHandleNode(ObjectTable* table, MQHOBJ hobj, char* name) {
  if (table == nullptr) return nullptr;
  for (ObjHandleNode* node = table->buckets[hashCode(table, hobj)]; node != nullptr;
       node = node->next) {
    if (node->hobj == hobj) {
      if (name != nullptr) {
        corvane::copy_view(name, sizeof node->operationName, corvane::text_in(node->operationName));
      }
      return node;
    }
  }
  return nullptr;
}

extern "C" void freeObjectTable(ObjectTable* table) {
  if (table == nullptr) return;
  for (int32_t i = table->bucketCount - 1; i >= 0; --i) {
    ObjHandleNode* node = table->buckets[i];
    while (node != nullptr) {
      ObjHandleNode* next = node->next;
      std::free(node);
      node = next;
    }
  }
  std::free(static_cast<void*>(table->buckets));
  std::free(table);
}
