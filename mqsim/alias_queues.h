// Alias queues (DEFINE QALIAS): a name that MQOPEN resolves to another
// queue defined at this queue manager, or to a topic object.
#pragma once

#include <string>

#include "mq/mq_structs.h"

namespace mqsim {

// TARGTYPE.
enum class AliasTarget {
  kQueue,  // a local queue or a remote queue definition
  kTopic,  // a topic object: what is put to the alias is published
};

struct AliasQueue {
  std::string target;  // TARGET: the queue's or the topic object's name
  AliasTarget type = AliasTarget::kQueue;
};

// What MQOPEN tells of an object that resolved to a topic: no queue names,
// ResolvedType MQOT_TOPIC and the topic string in ResObjectString, as far
// as the descriptor's version and that field's buffer reach.
void describe_resolved_topic(MQOD& od, const std::string& topic);

}  // namespace mqsim
