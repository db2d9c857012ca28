// OTLP protobuf for tests: reads an ExportTraceServiceRequest into the
// shape of its OTLP/JSON form (ids in hex, 64-bit integers as strings), so
// that a test reads what halyard sent the same way in both encodings; and
// writes the answers a collector gives. Strict: a truncated field, a wire
// type that does not fit the field, or a length beyond the message throws.
// (The independent check of the wire format is the Node decoder under
// tests/otlp_decoder; this one is for reading results in C++ tests.)
#pragma once

#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

namespace protobuf {

struct Field {
  std::uint32_t number = 0;
  int wire_type = 0;
  std::uint64_t number_value = 0;  // varint, fixed64, fixed32
  std::string_view bytes;          // length-delimited
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool done() const { return at_ == data_.size(); }

  Field next() {
    Field field;
    const std::uint64_t key = varint();
    field.number = static_cast<std::uint32_t>(key >> 3);
    field.wire_type = static_cast<int>(key & 7);
    if (field.number == 0) throw std::runtime_error("protobuf: field number 0");
    switch (field.wire_type) {
      case 0: field.number_value = varint(); break;
      case 1: field.number_value = fixed(8); break;
      case 5: field.number_value = fixed(4); break;
      case 2: {
        const std::uint64_t length = varint();
        if (length > data_.size() - at_) throw std::runtime_error("protobuf: length past the end");
        field.bytes = data_.substr(at_, length);
        at_ += length;
        break;
      }
      default: throw std::runtime_error("protobuf: wire type " + std::to_string(field.wire_type));
    }
    return field;
  }

 private:
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= data_.size()) throw std::runtime_error("protobuf: varint past the end");
      const auto byte = static_cast<unsigned char>(data_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw std::runtime_error("protobuf: varint too long");
  }
  std::uint64_t fixed(std::size_t size) {
    if (size > data_.size() - at_) throw std::runtime_error("protobuf: fixed past the end");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
    }
    at_ += size;
    return value;
  }

  std::string_view data_;
  std::size_t at_ = 0;
};

inline void expect(const Field& field, int wire_type) {
  if (field.wire_type != wire_type) {
    throw std::runtime_error("protobuf: field " + std::to_string(field.number) + " has wire type " +
                             std::to_string(field.wire_type));
  }
}

inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

inline nlohmann::json any_value(std::string_view data);

inline nlohmann::json key_value(std::string_view data) {
  nlohmann::json out = nlohmann::json::object();
  Reader reader(data);
  while (!reader.done()) {
    const Field f = reader.next();
    expect(f, 2);
    if (f.number == 1) out["key"] = std::string(f.bytes);
    if (f.number == 2) out["value"] = any_value(f.bytes);
  }
  return out;
}

inline nlohmann::json any_value(std::string_view data) {
  nlohmann::json out = nlohmann::json::object();
  Reader reader(data);
  while (!reader.done()) {
    const Field f = reader.next();
    switch (f.number) {
      case 1:
        expect(f, 2);
        out["stringValue"] = std::string(f.bytes);
        break;
      case 2:
        expect(f, 0);
        out["boolValue"] = f.number_value != 0;
        break;
      case 3:
        expect(f, 0);
        out["intValue"] = std::to_string(static_cast<std::int64_t>(f.number_value));
        break;
      case 4:
        expect(f, 1);
        out["doubleValue"] = std::bit_cast<double>(f.number_value);
        break;
      case 7:
        expect(f, 2);
        out["bytesValue"] = hex(f.bytes);
        break;
      default: throw std::runtime_error("protobuf: AnyValue field " + std::to_string(f.number));
    }
  }
  return out;
}

inline nlohmann::json span(std::string_view data) {
  nlohmann::json out = nlohmann::json::object();
  out["attributes"] = nlohmann::json::array();
  Reader reader(data);
  while (!reader.done()) {
    const Field f = reader.next();
    switch (f.number) {
      case 1:
        expect(f, 2);
        out["traceId"] = hex(f.bytes);
        break;
      case 2:
        expect(f, 2);
        out["spanId"] = hex(f.bytes);
        break;
      case 3:
        expect(f, 2);
        out["traceState"] = std::string(f.bytes);
        break;
      case 4:
        expect(f, 2);
        out["parentSpanId"] = hex(f.bytes);
        break;
      case 5:
        expect(f, 2);
        out["name"] = std::string(f.bytes);
        break;
      case 6:
        expect(f, 0);
        out["kind"] = static_cast<int>(f.number_value);
        break;
      case 7:
        expect(f, 1);
        out["startTimeUnixNano"] = std::to_string(f.number_value);
        break;
      case 8:
        expect(f, 1);
        out["endTimeUnixNano"] = std::to_string(f.number_value);
        break;
      case 9:
        expect(f, 2);
        out["attributes"].push_back(key_value(f.bytes));
        break;
      case 10:
        expect(f, 0);
        out["droppedAttributesCount"] = f.number_value;
        break;
      case 15: {
        expect(f, 2);
        nlohmann::json status = nlohmann::json::object();
        Reader fields(f.bytes);
        while (!fields.done()) {
          const Field s = fields.next();
          if (s.number == 2) status["message"] = std::string(s.bytes);
          if (s.number == 3) status["code"] = static_cast<int>(s.number_value);
        }
        out["status"] = status;
        break;
      }
      case 13: {
        expect(f, 2);
        nlohmann::json link = nlohmann::json::object();
        Reader fields(f.bytes);
        while (!fields.done()) {
          const Field l = fields.next();
          switch (l.number) {
            case 1:
              expect(l, 2);
              link["traceId"] = hex(l.bytes);
              break;
            case 2:
              expect(l, 2);
              link["spanId"] = hex(l.bytes);
              break;
            case 6:
              expect(l, 5);
              link["flags"] = l.number_value;
              break;
            default: throw std::runtime_error("protobuf: Link field " + std::to_string(l.number));
          }
        }
        out["links"].push_back(link);
        break;
      }
      case 16:
        expect(f, 5);
        out["flags"] = f.number_value;
        break;
      default: throw std::runtime_error("protobuf: Span field " + std::to_string(f.number));
    }
  }
  return out;
}

inline nlohmann::json attributes_holder(std::string_view data, std::uint32_t attributes_field) {
  nlohmann::json out = nlohmann::json::object();
  out["attributes"] = nlohmann::json::array();
  Reader reader(data);
  while (!reader.done()) {
    const Field f = reader.next();
    if (f.number == attributes_field) {
      expect(f, 2);
      out["attributes"].push_back(key_value(f.bytes));
    } else if (f.wire_type == 2) {
      out[f.number == 1 ? "name" : "version"] = std::string(f.bytes);
    }
  }
  return out;
}

}  // namespace protobuf

// An ExportTraceServiceRequest in its OTLP/JSON shape.
inline nlohmann::json otlp_protobuf_to_json(std::string_view body) {
  using protobuf::Field;
  using protobuf::Reader;
  nlohmann::json request = nlohmann::json::object();
  request["resourceSpans"] = nlohmann::json::array();
  Reader reader(body);
  while (!reader.done()) {
    const Field rs = reader.next();
    protobuf::expect(rs, 2);
    if (rs.number != 1)
      throw std::runtime_error("protobuf: request field " + std::to_string(rs.number));
    nlohmann::json resource_spans = nlohmann::json::object();
    resource_spans["scopeSpans"] = nlohmann::json::array();
    Reader rs_reader(rs.bytes);
    while (!rs_reader.done()) {
      const Field f = rs_reader.next();
      protobuf::expect(f, 2);
      if (f.number == 1) resource_spans["resource"] = protobuf::attributes_holder(f.bytes, 1);
      if (f.number == 3) resource_spans["schemaUrl"] = std::string(f.bytes);
      if (f.number != 2) continue;
      nlohmann::json scope_spans = nlohmann::json::object();
      scope_spans["spans"] = nlohmann::json::array();
      Reader ss_reader(f.bytes);
      while (!ss_reader.done()) {
        const Field s = ss_reader.next();
        protobuf::expect(s, 2);
        if (s.number == 1) scope_spans["scope"] = protobuf::attributes_holder(s.bytes, 3);
        if (s.number == 3) scope_spans["schemaUrl"] = std::string(s.bytes);
        if (s.number == 2) scope_spans["spans"].push_back(protobuf::span(s.bytes));
      }
      resource_spans["scopeSpans"].push_back(scope_spans);
    }
    request["resourceSpans"].push_back(resource_spans);
  }
  return request;
}

namespace protobuf {

inline void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

inline void put_bytes(std::string& out, std::uint32_t number, std::string_view bytes) {
  put_varint(out, (number << 3) | 2);
  put_varint(out, bytes.size());
  out += bytes;
}

}  // namespace protobuf

// ExportTraceServiceResponse with partial_success.
inline std::string otlp_partial_success(std::int64_t rejected, std::string_view message) {
  std::string partial;
  if (rejected != 0) {
    protobuf::put_varint(partial, 1 << 3);
    protobuf::put_varint(partial, static_cast<std::uint64_t>(rejected));
  }
  if (!message.empty()) protobuf::put_bytes(partial, 2, message);
  std::string response;
  protobuf::put_bytes(response, 1, partial);
  return response;
}

// google.rpc.Status, the body of a failed OTLP/HTTP protobuf request.
inline std::string rpc_status(int code, std::string_view message) {
  std::string status;
  protobuf::put_varint(status, 1 << 3);
  protobuf::put_varint(status, static_cast<std::uint64_t>(code));
  protobuf::put_bytes(status, 2, message);
  return status;
}

}  // namespace testsupport
