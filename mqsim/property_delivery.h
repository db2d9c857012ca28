// How MQGET hands a message's properties to the application: in its message
// handle, in an MQRFH2 header in front of the data, or not at all. MQ
// decides from the queue's PropertyControl attribute and the MQGMO's
// property options; the rules below are those MQ documents.
#pragma once

#include <optional>
#include <vector>

#include "mq/mq_types.h"
#include "property.h"

namespace mqsim {

enum class PropertyForm { kHandle, kRfh2, kDiscarded };

// Whether a message carries a property of the usr, jms, mcd or mqext
// folders: with PropertyControl COMPAT (the default) or
// MQGMO_PROPERTIES_COMPATIBILITY, such a message reaches an application
// that gets without a handle with all its properties in an MQRFH2, and any
// other message without its properties.
bool has_compatibility_property(const std::vector<Property>& properties);

// The form in which the application receives the properties meant for it.
// Nothing when the get must fail (MQGMO_PROPERTIES_IN_HANDLE without a
// usable handle: MQRC_HMSG_ERROR).
std::optional<PropertyForm> property_form(MQLONG property_control, MQLONG gmo_options,
                                          bool has_handle, const std::vector<Property>& properties);

// Whether an MQRFH2 folder holds message properties: usr, jms, mcd, mqext,
// mq, mq_usr, mqps and sib do, and any folder declared
// content='properties'. Only those become properties of a message put with
// an MQRFH2; other folders stay in the data.
bool is_property_folder(const std::string& name, const std::string& content_attribute);

}  // namespace mqsim
