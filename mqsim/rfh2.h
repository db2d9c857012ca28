// MQRFH2 headers: how applications carry message properties inside the
// message data. Only the native encoding is read and written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mq/mq_structs.h"
#include "property.h"

namespace mqsim {

struct Rfh2Contents {
  std::vector<Property> properties;
  std::size_t header_length = 0;  // bytes of all leading MQRFH2 headers
  // What follows the headers, as the last header describes it.
  std::string format;
  MQLONG encoding = 0;
  MQLONG ccsid = 0;
};

// Reads the MQRFH2 headers at the start of data (the message's format is
// "MQHRF2  "). Folder "usr" gives bare names, any other folder "folder.name";
// groups nest with further dots. Returns MQRC_NONE or MQRC_RFH_ERROR.
MQLONG read_rfh2(const unsigned char* data, std::size_t length, Rfh2Contents& out);

// An MQRFH2 header holding the properties, for data of the given format.
std::vector<unsigned char> build_rfh2(const std::vector<Property>& properties,
                                      const std::string& data_format,
                                      MQLONG data_ccsid = MQCCSI_INHERIT);

}  // namespace mqsim
