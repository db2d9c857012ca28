#include "put_composition.h"

#include <cstring>
#include <optional>

#include "message_handles.h"
#include "mqi_defaults.h"
#include "structure_versions.h"

namespace mqsim {

namespace {

bool usable(MQHMSG hmsg) { return hmsg != MQHM_NONE && hmsg != MQHM_UNUSABLE_HMSG; }

// Whether a property of the original message goes into the new one. A new
// message takes all that the application set on its original handle; a
// forward, reply or report only those whose copy options name it.
bool copied(const Property& property, MQLONG action) {
  const MQLONG wanted = action == MQACTP_FORWARD  ? MQCOPY_FORWARD
                        : action == MQACTP_REPLY  ? MQCOPY_REPLY
                        : action == MQACTP_REPORT ? MQCOPY_REPORT
                                                  : MQCOPY_NONE;
  return wanted == MQCOPY_NONE || (property.copy_options & (MQCOPY_ALL | wanted)) != 0;
}

std::vector<Property> properties_of(MQHMSG hmsg) {
  if (!usable(hmsg)) return {};
  return MessageHandles::instance().properties(hmsg).value_or(std::vector<Property>{});
}

std::optional<MQMD> descriptor_of(MQHMSG hmsg) {
  if (!usable(hmsg)) return std::nullopt;
  return MessageHandles::instance().descriptor(hmsg);
}

}  // namespace

MQMD full_descriptor(const MQMD& md) {
  MQMD full = whole_copy(md);
  if (md.Version < 2) {
    full.MsgSeqNumber = 1;
    full.OriginalLength = MQOL_UNDEFINED;
  }
  full.Version = 2;
  return full;
}

void copy_descriptor_out(const MQMD& full, MQMD& md) { copy_out_by_version(full, md); }

ComposedPut compose_put(const MQMD* md, const MQPMO& pmo) {
  ComposedPut put;
  // The handle fields and Action come with Version 3 of the options.
  const bool handles = pmo.Version >= 3;
  const MQLONG action = handles ? pmo.Action : MQACTP_NEW;
  if (action < MQACTP_NEW || action > MQACTP_REPORT) {
    put.reason = MQRC_ACTION_ERROR;
    return put;
  }
  const MQHMSG original = handles ? pmo.OriginalMsgHandle : MQHM_NONE;
  const MQHMSG fresh = handles ? pmo.NewMsgHandle : MQHM_NONE;

  if (md != nullptr && (pmo.Options & MQPMO_MD_FOR_OUTPUT_ONLY) == 0) {
    put.md = full_descriptor(*md);
  } else if (auto from_new = descriptor_of(fresh)) {
    put.md = *from_new;
  } else if (auto from_original = descriptor_of(original)) {
    put.md = *from_original;
  } else if (usable(original) || usable(fresh)) {
    put.md = message_descriptor("        ");  // MQMD_DEFAULT
  } else {
    put.reason = MQRC_MD_ERROR;  // neither a descriptor nor a handle to take one from
    return put;
  }

  for (auto& property : properties_of(original)) {
    if (copied(property, action)) put.properties.push_back(std::move(property));
  }
  // The new handle's properties override the original's.
  for (auto& property : properties_of(fresh)) set_or_replace(put.properties, std::move(property));
  return put;
}

}  // namespace mqsim
