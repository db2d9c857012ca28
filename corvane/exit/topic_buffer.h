// The topic string MQ resolved a topic to (an MQOPEN's, an MQPUT1's, an
// MQSUB's ResObjectString). MQ writes it only into a buffer the
// application supplies, and most applications supply none: the exit then
// lends one of its own for the call, and takes it back in the
// after-function, so that the application finds its descriptor as MQ
// would have left it (VSLength MQ's, no buffer).
#pragma once

#include <cstddef>

#include "mq/mq_structs.h"

struct ExitUserArea;

namespace corvane {

// Lends the connection's buffer to field (of the structure at owner) when
// the application gave it none.
void lend_topic_buffer(ExitUserArea& area, MQCHARV& field);

// Copies the text MQ wrote into field out (size bytes, NUL-terminated;
// empty when none), and takes the lent buffer back, if one was lent.
void take_topic_back(ExitUserArea& area, MQCHARV& field, const void* owner, char* out,
                     std::size_t size);

}  // namespace corvane
