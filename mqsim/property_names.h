// The checks MQ applies to property names on MQSETMP, MQINQMP and MQDLTMP.
#pragma once

#include <string>
#include <string_view>

#include "mq/mq_types.h"

namespace mqsim {

// MQRC_NONE for a valid name; MQRC_PROPERTY_NAME_LENGTH_ERR for an empty or
// over-long one, MQRC_PROPERTY_NAME_ERROR otherwise. A trailing '%' (a
// wildcard) is accepted only where the call allows one.
MQLONG check_property_name(std::string_view name, bool wildcard_allowed);

// Properties of the "usr" folder are known by their bare name: "usr.x"
// and "x" are the same property.
std::string canonical_property_name(std::string_view name);

// Whether name matches pattern, where a pattern ending in '%' matches every
// name beginning with what precedes it.
bool property_name_matches(std::string_view pattern, std::string_view name);

}  // namespace mqsim
