// MQRFH2 headers: how applications carry message properties inside the
// message data. Only the native encoding is read and written.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "mq/mq_structs.h"
#include "property.h"

namespace mqsim {

struct Rfh2Contents {
  // The properties of the property folders (property_delivery.h).
  std::vector<Property> properties;
  std::size_t header_length = 0;  // bytes of all leading MQRFH2 headers
  // The leading headers with only their other folders, chained as before;
  // empty when no such folder is left.
  std::vector<unsigned char> other_headers;
  // What follows the headers, as the last header describes it.
  std::string format;
  MQLONG encoding = 0;
  MQLONG ccsid = 0;
};

// Reads the MQRFH2 headers at the start of data (the message's format is
// "MQHRF2  "). Folder "usr" gives bare names, any other property folder
// "folder.name"; groups nest with further dots. Returns MQRC_NONE or
// MQRC_RFH_ERROR.
MQLONG read_rfh2(const unsigned char* data, std::size_t length, Rfh2Contents& out);

// The data of a message put with MQRFH2 headers once MQ has taken their
// property folders out: the other headers, then the body; format, encoding
// and character set describe the result.
struct DataWithoutProperties {
  std::vector<unsigned char> data;
  std::string format;
  MQLONG encoding = 0;
  MQLONG ccsid = 0;
};
DataWithoutProperties without_property_folders(const Rfh2Contents& contents,
                                               std::span<const unsigned char> data,
                                               MQLONG first_encoding, MQLONG first_ccsid);

// An MQRFH2 header holding the properties, for data of the given format.
std::vector<unsigned char> build_rfh2(const std::vector<Property>& properties,
                                      const std::string& data_format,
                                      MQLONG data_ccsid = MQCCSI_INHERIT);

}  // namespace mqsim
