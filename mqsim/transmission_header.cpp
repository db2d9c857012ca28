#include "transmission_header.h"

#include <cstring>

#include "blank_padded.h"
#include "mq/mq_constants.h"

namespace mqsim {

std::vector<unsigned char> wrap_for_transmission(const std::string& remote_queue,
                                                 const std::string& remote_qmgr, const MQMD& md,
                                                 const std::vector<unsigned char>& data) {
  MQXQH header{};
  std::memcpy(header.StrucId, "XQH ", 4);
  header.Version = 1;
  fill_blank_padded(header.RemoteQName, remote_queue);
  fill_blank_padded(header.RemoteQMgrName, remote_qmgr);
  MQMD version1 = md;
  version1.Version = 1;
  std::memcpy(header.MsgDesc, &version1, sizeof header.MsgDesc);
  std::vector<unsigned char> out(sizeof header + data.size());
  std::memcpy(out.data(), &header, sizeof header);
  if (!data.empty()) std::memcpy(out.data() + sizeof header, data.data(), data.size());
  return out;
}

std::optional<Transmitted> unwrap_transmission(const unsigned char* data, std::size_t length) {
  MQXQH header;
  if (length < sizeof header) return std::nullopt;
  std::memcpy(&header, data, sizeof header);
  if (std::memcmp(header.StrucId, "XQH ", 4) != 0) return std::nullopt;
  Transmitted out;
  out.remote_queue = field_text(header.RemoteQName);
  out.remote_qmgr = field_text(header.RemoteQMgrName);
  std::memcpy(&out.md, header.MsgDesc, sizeof header.MsgDesc);
  out.md.Version = 2;
  std::memset(out.md.GroupId, 0, sizeof out.md.GroupId);
  out.md.MsgSeqNumber = 1;
  out.md.Offset = 0;
  out.md.MsgFlags = 0;
  out.md.OriginalLength = MQOL_UNDEFINED;
  out.data.assign(data + sizeof header, data + length);
  return out;
}

}  // namespace mqsim
