// What a subscriber's copy of a publication carries of the published
// message's properties.
#pragma once

#include <vector>

#include "property.h"

namespace mqsim {

// The properties whose descriptor's CopyOptions name MQCOPY_PUBLISH (or
// MQCOPY_ALL; MQCOPY_DEFAULT includes it): IBM copies only those into the
// message a subscriber receives.
std::vector<Property> published_properties(const std::vector<Property>& properties);

}  // namespace mqsim
