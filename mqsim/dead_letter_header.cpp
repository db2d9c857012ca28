#include "dead_letter_header.h"

#include <cstring>

#include "blank_padded.h"
#include "message.h"

namespace mqsim {

std::vector<unsigned char> wrap_dead_letter(const DeadLetter& why, const MQMD& original,
                                            const std::vector<unsigned char>& data) {
  MQDLH header{};
  std::memcpy(header.StrucId, "DLH ", 4);
  header.Version = 1;
  header.Reason = why.reason;
  fill_blank_padded(header.DestQName, why.dest_queue);
  fill_blank_padded(header.DestQMgrName, why.dest_qmgr);
  header.Encoding = original.Encoding;
  header.CodedCharSetId = original.CodedCharSetId;
  std::memcpy(header.Format, original.Format, sizeof header.Format);
  header.PutApplType = why.put_appl_type;
  fill_blank_padded(header.PutApplName, why.put_appl_name);
  // When it was put on the dead-letter queue, in the descriptor's form.
  MQMD now{};
  put_date_and_time(now);
  std::memcpy(header.PutDate, now.PutDate, sizeof header.PutDate);
  std::memcpy(header.PutTime, now.PutTime, sizeof header.PutTime);
  std::vector<unsigned char> out(sizeof header + data.size());
  std::memcpy(out.data(), &header, sizeof header);
  if (!data.empty()) std::memcpy(out.data() + sizeof header, data.data(), data.size());
  return out;
}

}  // namespace mqsim
