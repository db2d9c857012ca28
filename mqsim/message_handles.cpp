#include "message_handles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "property_names.h"
#include "rfh2.h"

namespace mqsim {

namespace {

std::string charv_text(const MQCHARV* charv) {
  if (charv == nullptr || charv->VSPtr == nullptr) return {};
  const auto* text = static_cast<const char*>(charv->VSPtr);
  if (charv->VSLength == MQVS_NULL_TERMINATED) return std::string(text);
  if (charv->VSLength <= 0) return {};
  return std::string(text, static_cast<std::size_t>(charv->VSLength));
}

MqCall started_call(const char* function, MQHCONN hconn, MQHMSG hmsg) {
  MqCall call;
  call.function = function;
  call.hconn = hconn;
  call.hmsg = hmsg;
  return call;
}

bool has_id(const char (&id)[4], const char* expected) { return std::memcmp(id, expected, 4) == 0; }

void fail(MqCall& call, MQLONG reason) {
  call.comp_code = MQCC_FAILED;
  call.reason = reason;
}

// The value converted to the type the application asked for, when it asked
// for conversion to a string; otherwise the value as set.
Property converted(const Property& property, MQLONG requested, MQLONG options) {
  if ((options & MQIMPO_CONVERT_TYPE) == 0 || requested != MQTYPE_STRING ||
      property.type == MQTYPE_STRING) {
    return property;
  }
  auto read = [&](auto zero) {
    decltype(zero) v{};
    std::memcpy(&v, property.value.data(), std::min(sizeof v, property.value.size()));
    return v;
  };
  std::string text;
  switch (property.type) {
    case MQTYPE_BOOLEAN: text = read(MQLONG{}) != 0 ? "TRUE" : "FALSE"; break;
    case MQTYPE_INT8: text = std::to_string(read(MQINT8{})); break;
    case MQTYPE_INT16: text = std::to_string(read(MQINT16{})); break;
    case MQTYPE_INT32: text = std::to_string(read(MQINT32{})); break;
    case MQTYPE_INT64: text = std::to_string(read(MQINT64{})); break;
    case MQTYPE_FLOAT32: text = std::to_string(read(MQFLOAT32{})); break;
    case MQTYPE_FLOAT64: text = std::to_string(read(MQFLOAT64{})); break;
    default: return property;
  }
  return string_property(property.name, text);
}

}  // namespace

MessageHandles& MessageHandles::instance() {
  static MessageHandles handles;
  return handles;
}

MQHMSG MessageHandles::create(MQHCONN hconn) {
  const MQHMSG hmsg = next_++;
  std::lock_guard lock(mutex_);
  handles_[hmsg] = Handle{hconn, {}, std::nullopt};
  return hmsg;
}

void MessageHandles::destroy(MQHMSG hmsg) {
  std::lock_guard lock(mutex_);
  handles_.erase(hmsg);
}

std::optional<std::vector<Property>> MessageHandles::properties(MQHMSG hmsg) const {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(hmsg);
  if (it == handles_.end()) return std::nullopt;
  return it->second.properties.all();
}

MQLONG MessageHandles::set(MQHCONN hconn, MQHMSG hmsg, Property property) {
  if (const MQLONG reason = check_property_name(property.name, false); reason != MQRC_NONE) {
    return reason;
  }
  std::lock_guard lock(mutex_);
  Handle* handle = usable(hconn, hmsg);
  if (handle == nullptr) return MQRC_HMSG_ERROR;
  handle->properties.set(std::move(property));
  handle->properties.cursor.reset();
  return MQRC_NONE;
}

void MessageHandles::replace_all(MQHMSG hmsg, const std::vector<Property>& properties) {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(hmsg);
  if (it == handles_.end()) return;
  it->second.properties.clear();
  for (const auto& property : properties) it->second.properties.set(property);
}

std::optional<MQMD> MessageHandles::descriptor(MQHMSG hmsg) const {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(hmsg);
  if (it == handles_.end()) return std::nullopt;
  return it->second.descriptor;
}

void MessageHandles::set_descriptor(MQHMSG hmsg, const MQMD& md) {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(hmsg);
  if (it != handles_.end()) it->second.descriptor = md;
}

std::vector<MqCall> MessageHandles::calls(MQHCONN hconn) const {
  std::lock_guard lock(mutex_);
  const auto it = calls_.find(hconn);
  if (it == calls_.end()) return {};
  return std::vector<MqCall>(it->second.begin(), it->second.end());
}

void MessageHandles::clear_calls(MQHCONN hconn) {
  std::lock_guard lock(mutex_);
  calls_.erase(hconn);
}

MessageHandles::Handle* MessageHandles::usable(MQHCONN hconn, MQHMSG hmsg) {
  if (hmsg == MQHM_NONE || hmsg == MQHM_UNUSABLE_HMSG) return nullptr;
  const auto it = handles_.find(hmsg);
  if (it == handles_.end() || it->second.owner != hconn) return nullptr;
  return &it->second;
}

void MessageHandles::record(MqCall call) {
  if (!recording_.load()) return;
  std::lock_guard lock(mutex_);
  calls_[call.hconn].push_back(std::move(call));
}

// NOLINTBEGIN(bugprone-easily-swappable-parameters): MQSETMP's own argument list
void MessageHandles::mqsetmp(MQHCONN hconn, MQHMSG hmsg, PMQVOID set_options, PMQVOID name,
                             PMQVOID descriptor, MQLONG type, MQLONG value_length, PMQVOID value,
                             PMQLONG comp_code, PMQLONG reason) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  MqCall call = started_call("MQSETMP", hconn, hmsg);
  call.type = type;
  call.value_length = value_length;
  auto& self = instance();
  [&] {
    auto* smpo = static_cast<MQSMPO*>(set_options);
    auto* name_charv = static_cast<MQCHARV*>(name);
    auto* pd = static_cast<MQPD*>(descriptor);
    if (smpo != nullptr) call.smpo = *smpo, call.options = smpo->Options;
    if (pd != nullptr) call.pd = *pd;
    if (name_charv != nullptr) call.name_descriptor = *name_charv;
    call.name = charv_text(name_charv);
    if (smpo == nullptr || !has_id(smpo->StrucId, "SMPO")) return fail(call, MQRC_SMPO_ERROR);
    if (pd == nullptr || !has_id(pd->StrucId, "PD  ")) return fail(call, MQRC_PD_ERROR);
    if (name_charv == nullptr) return fail(call, MQRC_PROPERTY_NAME_ERROR);

    Property property{call.name, type, {}, pd->CopyOptions};
    long length = value_length;
    if (type == MQTYPE_STRING && value_length == MQVL_NULL_TERMINATED && value != nullptr) {
      length = static_cast<long>(std::strlen(static_cast<const char*>(value)));
    }
    const long fixed = fixed_size_of(type);
    if (fixed < 0 && type != MQTYPE_STRING && type != MQTYPE_BYTE_STRING) {
      return fail(call, MQRC_PROPERTY_TYPE_ERROR);
    }
    if (length < 0 || (fixed >= 0 && length != fixed)) return fail(call, MQRC_BUFFER_LENGTH_ERROR);
    if (length > 0 && value == nullptr) return fail(call, MQRC_BUFFER_ERROR);
    const auto* bytes = static_cast<const unsigned char*>(value);
    property.value.assign(bytes, bytes + length);
    call.value = property.value;
    if (const MQLONG result = self.set(hconn, hmsg, std::move(property)); result != MQRC_NONE) {
      return fail(call, result);
    }
    call.comp_code = MQCC_OK;
    call.reason = MQRC_NONE;
  }();
  if (comp_code != nullptr) *comp_code = call.comp_code;
  if (reason != nullptr) *reason = call.reason;
  self.record(std::move(call));
}

// NOLINTBEGIN(bugprone-easily-swappable-parameters): MQINQMP's own argument list
void MessageHandles::mqinqmp(MQHCONN hconn, MQHMSG hmsg, PMQVOID inquire_options, PMQVOID name,
                             PMQVOID descriptor, PMQLONG type, MQLONG value_length, PMQVOID value,
                             PMQLONG data_length, PMQLONG comp_code, PMQLONG reason) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  MqCall call = started_call("MQINQMP", hconn, hmsg);
  call.value_length = value_length;
  auto& self = instance();
  [&] {
    auto* impo = static_cast<MQIMPO*>(inquire_options);
    auto* name_charv = static_cast<MQCHARV*>(name);
    if (impo != nullptr) call.impo = *impo, call.options = impo->Options;
    if (name_charv != nullptr) call.name_descriptor = *name_charv;
    if (type != nullptr) call.type = *type;
    call.name = charv_text(name_charv);
    if (impo == nullptr || !has_id(impo->StrucId, "IMPO")) return fail(call, MQRC_IMPO_ERROR);
    if (name_charv == nullptr || type == nullptr || data_length == nullptr) {
      return fail(call, MQRC_PROPERTY_NAME_ERROR);
    }
    if (const MQLONG r = check_property_name(call.name, true); r != MQRC_NONE) {
      return fail(call, r);
    }
    if (value_length < 0 || (value_length > 0 && value == nullptr)) {
      return fail(call, MQRC_BUFFER_ERROR);
    }

    std::lock_guard lock(self.mutex_);
    Handle* handle = self.usable(hconn, hmsg);
    if (handle == nullptr) return fail(call, MQRC_HMSG_ERROR);
    MessageProperties& properties = handle->properties;
    std::optional<std::size_t> index;
    if ((impo->Options & MQIMPO_INQ_PROP_UNDER_CURSOR) != 0) {
      index = properties.cursor;
    } else if ((impo->Options & MQIMPO_INQ_NEXT) != 0) {
      index = properties.next_match(call.name, properties.cursor ? *properties.cursor + 1 : 0);
    } else {
      index = properties.next_match(call.name, 0);
    }
    if (!index || *index >= properties.all().size()) {
      return fail(call, MQRC_PROPERTY_NOT_AVAILABLE);
    }
    properties.cursor = index;
    const Property& stored = properties.all()[*index];
    const MQLONG copy_options = stored.copy_options;
    const Property property = converted(stored, *type, impo->Options);

    call.returned_name = property.name;
    MQCHARV& returned = impo->ReturnedName;
    if (returned.VSPtr != nullptr && returned.VSBufSize > 0) {
      const std::size_t copied =
          std::min(property.name.size(), static_cast<std::size_t>(returned.VSBufSize));
      std::memcpy(returned.VSPtr, property.name.data(), copied);
    }
    returned.VSLength = static_cast<MQLONG>(property.name.size());
    returned.VSCCSID = MQCCSI_APPL;
    if (returned.VSPtr != nullptr && returned.VSBufSize >= 0 &&
        property.name.size() > static_cast<std::size_t>(returned.VSBufSize)) {
      return fail(call, MQRC_PROPERTY_NAME_TOO_BIG);
    }

    *type = property.type;
    call.returned_type = property.type;
    call.data_length = static_cast<MQLONG>(property.value.size());
    if ((impo->Options & MQIMPO_QUERY_LENGTH) == 0) {
      const std::size_t copied =
          std::min(property.value.size(), static_cast<std::size_t>(value_length));
      if (copied > 0) std::memcpy(value, property.value.data(), copied);
      if (property.value.size() > static_cast<std::size_t>(value_length)) {
        // Only a warning: the caller has the start of the value and, in
        // DataLength, the length it needs.
        call.comp_code = MQCC_WARNING;
        call.reason = MQRC_PROPERTY_VALUE_TOO_BIG;
        return;
      }
    }
    if (auto* pd = static_cast<MQPD*>(descriptor)) {
      std::memcpy(pd->StrucId, "PD  ", 4);
      pd->Version = 1;
      pd->Support = MQPD_SUPPORT_OPTIONAL;
      pd->Context = MQPD_NO_CONTEXT;
      pd->CopyOptions = copy_options;
    }
    call.comp_code = MQCC_OK;
    call.reason = MQRC_NONE;
  }();
  if (data_length != nullptr) *data_length = call.data_length;
  if (comp_code != nullptr) *comp_code = call.comp_code;
  if (reason != nullptr) *reason = call.reason;
  self.record(std::move(call));
}

void MessageHandles::mqdltmp(MQHCONN hconn, MQHMSG hmsg, PMQVOID delete_options, PMQVOID name,
                             PMQLONG comp_code, PMQLONG reason) {
  MqCall call = started_call("MQDLTMP", hconn, hmsg);
  auto& self = instance();
  [&] {
    auto* dmpo = static_cast<MQDMPO*>(delete_options);
    auto* name_charv = static_cast<MQCHARV*>(name);
    if (dmpo != nullptr) call.dmpo = *dmpo, call.options = dmpo->Options;
    if (name_charv != nullptr) call.name_descriptor = *name_charv;
    call.name = charv_text(name_charv);
    if (dmpo == nullptr || !has_id(dmpo->StrucId, "DMPO")) return fail(call, MQRC_DMPO_ERROR);
    if (const MQLONG r = check_property_name(call.name, false); r != MQRC_NONE) {
      return fail(call, r);
    }
    std::lock_guard lock(self.mutex_);
    Handle* handle = self.usable(hconn, hmsg);
    if (handle == nullptr) return fail(call, MQRC_HMSG_ERROR);
    if (!handle->properties.erase(call.name)) {
      call.comp_code = MQCC_WARNING;  // deleting what is not there only warns
      call.reason = MQRC_PROPERTY_NOT_AVAILABLE;
      return;
    }
    call.comp_code = MQCC_OK;
    call.reason = MQRC_NONE;
  }();
  if (comp_code != nullptr) *comp_code = call.comp_code;
  if (reason != nullptr) *reason = call.reason;
  self.record(std::move(call));
}

// NOLINTBEGIN(bugprone-easily-swappable-parameters): MQBUFMH's own argument list
void MessageHandles::mqbufmh(MQHCONN hconn, MQHMSG hmsg, PMQVOID buffer_options, PMQVOID msg_desc,
                             MQLONG buffer_length, PMQVOID buffer, PMQLONG data_length,
                             PMQLONG comp_code, PMQLONG reason) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  MqCall call = started_call("MQBUFMH", hconn, hmsg);
  call.value_length = buffer_length;
  auto& self = instance();
  [&] {
    auto* bmho = static_cast<MQBMHO*>(buffer_options);
    auto* md = static_cast<MQMD*>(msg_desc);
    if (bmho != nullptr) call.bmho = *bmho, call.options = bmho->Options;
    if (buffer != nullptr && buffer_length > 0) {
      const auto* bytes = static_cast<const unsigned char*>(buffer);
      call.value.assign(bytes, bytes + buffer_length);
    }
    if (bmho == nullptr || !has_id(bmho->StrucId, "BMHO")) return fail(call, MQRC_BMHO_ERROR);
    if (md == nullptr || !has_id(md->StrucId, "MD  ")) return fail(call, MQRC_MD_ERROR);
    if (buffer_length < 0) return fail(call, MQRC_BUFFER_LENGTH_ERROR);
    if (buffer_length > 0 && buffer == nullptr) return fail(call, MQRC_BUFFER_ERROR);
    {
      std::lock_guard lock(self.mutex_);
      if (self.usable(hconn, hmsg) == nullptr) return fail(call, MQRC_HMSG_ERROR);
    }
    call.data_length = buffer_length;
    if (std::memcmp(md->Format, "MQHRF2  ", 8) != 0) {
      call.comp_code = MQCC_OK;  // nothing in the data to take
      call.reason = MQRC_NONE;
      return;
    }
    Rfh2Contents contents;
    if (read_rfh2(static_cast<const unsigned char*>(buffer),
                  static_cast<std::size_t>(buffer_length), contents) != MQRC_NONE) {
      return fail(call, MQRC_RFH_ERROR);
    }
    {
      std::lock_guard lock(self.mutex_);
      Handle* handle = self.usable(hconn, hmsg);
      if (handle == nullptr) return fail(call, MQRC_HMSG_ERROR);
      for (auto& property : contents.properties) handle->properties.set(std::move(property));
      handle->properties.cursor.reset();
    }
    if ((bmho->Options & MQBMHO_DELETE_PROPERTIES) != 0) {
      auto* bytes = static_cast<unsigned char*>(buffer);
      std::memmove(bytes, bytes + contents.header_length,
                   static_cast<std::size_t>(buffer_length) - contents.header_length);
      call.data_length = buffer_length - static_cast<MQLONG>(contents.header_length);
      std::memcpy(md->Format, contents.format.data(), 8);
      md->Encoding = contents.encoding;
      md->CodedCharSetId = contents.ccsid;
    }
    call.comp_code = MQCC_OK;
    call.reason = MQRC_NONE;
  }();
  if (data_length != nullptr) *data_length = call.data_length;
  if (comp_code != nullptr) *comp_code = call.comp_code;
  if (reason != nullptr) *reason = call.reason;
  self.record(std::move(call));
}

}  // namespace mqsim
