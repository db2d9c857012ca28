#include "message.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace mqsim {

namespace {

constexpr char kMagic[4] = {'M', 'S', 'G', '3'};

void put_u32(std::vector<unsigned char>& out, uint32_t value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

void put_bytes(std::vector<unsigned char>& out, const void* data, std::size_t length) {
  put_u32(out, static_cast<uint32_t>(length));
  const auto* bytes = static_cast<const unsigned char*>(data);
  out.insert(out.end(), bytes, bytes + length);
}

class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  bool u32(uint32_t& value) {
    if (bytes_.size() - pos_ < sizeof value) return false;
    std::memcpy(&value, bytes_.data() + pos_, sizeof value);
    pos_ += sizeof value;
    return true;
  }
  bool bytes(std::vector<unsigned char>& out) {
    uint32_t length = 0;
    if (!u32(length) || bytes_.size() - pos_ < length) return false;
    out.assign(bytes_.begin() + static_cast<long>(pos_),
               bytes_.begin() + static_cast<long>(pos_ + length));
    pos_ += length;
    return true;
  }
  bool done() const { return pos_ == bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

// MQ's PutDate and PutTime: now, in UTC, to the hundredth of a second.
void put_date_and_time(MQMD& md) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto hundredths =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 /
      10;
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y%m%d", &utc);
  std::snprintf(time, sizeof time, "%02u%02u%02u%02u", static_cast<unsigned>(utc.tm_hour) % 100,
                static_cast<unsigned>(utc.tm_min) % 100, static_cast<unsigned>(utc.tm_sec) % 100,
                static_cast<unsigned>(hundredths) % 100);
  std::memcpy(md.PutDate, date, 8);
  std::memcpy(md.PutTime, time, 8);
}

std::vector<unsigned char> encode_message(const StoredMessage& message) {
  std::vector<unsigned char> out(kMagic, kMagic + sizeof kMagic);
  put_bytes(out, &message.md, sizeof message.md);
  put_bytes(out, message.data.data(), message.data.size());
  put_bytes(out, &message.expires_at_millis, sizeof message.expires_at_millis);
  put_u32(out, static_cast<uint32_t>(message.properties.size()));
  for (const auto& property : message.properties) {
    put_bytes(out, property.name.data(), property.name.size());
    put_u32(out, static_cast<uint32_t>(property.type));
    put_u32(out, static_cast<uint32_t>(property.copy_options));
    put_bytes(out, property.value.data(), property.value.size());
  }
  return out;
}

std::optional<StoredMessage> decode_message(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  const std::vector<unsigned char> body(bytes.begin() + sizeof kMagic, bytes.end());
  Reader reader(body);
  StoredMessage message;
  std::vector<unsigned char> md;
  if (!reader.bytes(md) || md.size() != sizeof message.md) return std::nullopt;
  std::memcpy(&message.md, md.data(), sizeof message.md);
  if (!reader.bytes(message.data)) return std::nullopt;
  std::vector<unsigned char> expiry;
  if (!reader.bytes(expiry) || expiry.size() != sizeof message.expires_at_millis) {
    return std::nullopt;
  }
  std::memcpy(&message.expires_at_millis, expiry.data(), sizeof message.expires_at_millis);
  uint32_t count = 0;
  if (!reader.u32(count)) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<unsigned char> name;
    uint32_t type = 0, copy_options = 0;
    Property property;
    if (!reader.bytes(name) || !reader.u32(type) || !reader.u32(copy_options) ||
        !reader.bytes(property.value)) {
      return std::nullopt;
    }
    property.name.assign(name.begin(), name.end());
    property.type = static_cast<MQLONG>(type);
    property.copy_options = static_cast<MQLONG>(copy_options);
    message.properties.push_back(std::move(property));
  }
  if (!reader.done()) return std::nullopt;
  return message;
}

}  // namespace mqsim
