// Where MQ delivers copies of one message to several consumers: a
// distribution list, a queue that resolves to a topic, a subscription, a
// streaming queue. Each consumer's get span must have an id of its own, so
// a put to such a destination sets none aside, and a get from a queue that
// may hold a copy takes one of its own.
#pragma once

#include <cstdint>

#include "exit/exit_user_area.h"
#include "mq/mq_structs.h"

namespace corvane {

// An MQOPEN or MQPUT1 of several queues at once (MQOD Version 2 or later
// with object records).
bool is_distribution_list(const MQOD& od);

// What a put to the object sends copies to: a distribution list, or a
// queue that MQOPEN resolved to a topic (an alias queue whose target is a
// topic; MQ says so in ResolvedType from MQOD Version 4 on).
bool delivers_copies(const MQOD& od);

// Names a distribution list after its first queue and gives it the most
// restrictive level of all its queues, so that a queue switched off never
// receives a traced message through a list. Leaves the record as it is
// when the list's records cannot be read.
void name_distribution_list(ExitUserArea& area, const MQOD& od);

// Reads and compiles the streaming queues' pattern from the agent.
void prepare_streaming_queues(ExitUserArea& area);
void release_streaming_queues(ExitUserArea& area);

// Whether MQ fills this queue with copies of another queue's messages, as
// the configuration names such queues.
bool is_streaming_queue(ExitUserArea& area, const char* queue);

}  // namespace corvane
