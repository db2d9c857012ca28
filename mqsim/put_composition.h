// What a put carries: MQPMO's Action says how the message's descriptor and
// properties come from the application's descriptor, the original message
// (OriginalMsgHandle) and the new one (NewMsgHandle), as MQ composes them.
#pragma once

#include <vector>

#include "mq/mq_constants.h"
#include "mq/mq_structs.h"
#include "property.h"

namespace mqsim {

struct ComposedPut {
  // MQRC_ACTION_ERROR or MQRC_MD_ERROR when the put cannot be made.
  MQLONG reason = MQRC_NONE;
  MQMD md{};  // Version 2
  std::vector<Property> properties;
};

// md may be null when a message handle is given: the descriptor then comes
// from the handles, as it does when the options mark it output-only.
ComposedPut compose_put(const MQMD* md, const MQPMO& pmo);

// A descriptor of any version as Version 2, the fields it lacks at their
// initial values.
MQMD full_descriptor(const MQMD& md);
// Hands a Version 2 descriptor back in the application's, as far as the
// application's version reaches.
void copy_descriptor_out(const MQMD& full, MQMD& md);

}  // namespace mqsim
