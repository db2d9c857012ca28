#include "property_delivery.h"

#include <algorithm>
#include <string>

#include "mq/mq_constants.h"

namespace mqsim {

namespace {

std::optional<PropertyForm> compatibility_form(const std::vector<Property>& properties) {
  return has_compatibility_property(properties) ? PropertyForm::kRfh2 : PropertyForm::kDiscarded;
}

}  // namespace

bool has_compatibility_property(const std::vector<Property>& properties) {
  return std::any_of(properties.begin(), properties.end(), [](const Property& p) {
    const std::string& name = p.name;
    // usr properties are kept by their bare names.
    return name.find('.') == std::string::npos || name.rfind("usr.", 0) == 0 ||
           name.rfind("jms.", 0) == 0 || name.rfind("mcd.", 0) == 0 || name.rfind("mqext.", 0) == 0;
  });
}

std::optional<PropertyForm> property_form(MQLONG property_control, MQLONG gmo_options,
                                          bool has_handle,
                                          const std::vector<Property>& properties) {
  if ((gmo_options & MQGMO_NO_PROPERTIES) != 0) return PropertyForm::kDiscarded;
  if ((gmo_options & MQGMO_PROPERTIES_FORCE_MQRFH2) != 0) return PropertyForm::kRfh2;
  if ((gmo_options & MQGMO_PROPERTIES_IN_HANDLE) != 0) {
    if (!has_handle) return std::nullopt;
    return PropertyForm::kHandle;
  }
  if ((gmo_options & MQGMO_PROPERTIES_COMPATIBILITY) != 0) return compatibility_form(properties);
  // MQGMO_PROPERTIES_AS_Q_DEF: a handle wins over the queue's setting,
  // except FORCE_MQRFH2.
  if (property_control == MQPROP_FORCE_MQRFH2) return PropertyForm::kRfh2;
  if (has_handle) return PropertyForm::kHandle;
  switch (property_control) {
    case MQPROP_ALL: return PropertyForm::kRfh2;
    case MQPROP_NONE: return PropertyForm::kDiscarded;
    // The data keeps the MQRFH2 it was put with; properties set through
    // the API are only for MQINQMP.
    case MQPROP_V6COMPAT: return PropertyForm::kDiscarded;
    default: return compatibility_form(properties);
  }
}

bool is_property_folder(const std::string& name, const std::string& content_attribute) {
  static const char* const kPropertyFolders[] = {"usr", "jms",    "mcd",  "mqext",
                                                 "mq",  "mq_usr", "mqps", "sib"};
  if (content_attribute == "properties") return true;
  return std::any_of(std::begin(kPropertyFolders), std::end(kPropertyFolders),
                     [&](const char* folder) { return name == folder; });
}

}  // namespace mqsim
