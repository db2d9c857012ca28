// Message data that begins with an MQRFH2 header holding one folder, as an
// application writes it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "rfh2.h"

namespace testsupport {

inline std::vector<unsigned char> rfh2_with_folder(const std::string& folder,
                                                   const std::string& body = {}) {
  std::vector<unsigned char> data = mqsim::build_rfh2({}, "MQSTR   ");
  std::string padded = folder;
  while (padded.size() % 4 != 0) padded.push_back(' ');
  const auto length = static_cast<MQLONG>(padded.size());
  const auto* length_bytes = reinterpret_cast<const unsigned char*>(&length);
  data.insert(data.end(), length_bytes, length_bytes + 4);
  data.insert(data.end(), padded.begin(), padded.end());
  MQRFH2 header;
  std::memcpy(&header, data.data(), sizeof header);
  header.StrucLength = static_cast<MQLONG>(data.size());
  std::memcpy(data.data(), &header, sizeof header);
  data.insert(data.end(), body.begin(), body.end());
  return data;
}

}  // namespace testsupport
