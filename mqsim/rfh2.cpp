#include "rfh2.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "blank_padded.h"
#include "property_delivery.h"

namespace mqsim {

namespace {

constexpr char kRfh2Format[] = "MQHRF2  ";
constexpr std::size_t kFixedLength = sizeof(MQRFH2);
constexpr MQLONG kNameValueCcsidUtf8 = 1208;

std::string decode_entities(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool decoded = false;
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size() - 1;
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string encode_entities(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<Property> typed_value(std::string name, std::string_view dt, bool nil,
                                    const std::string& text) {
  if (nil) return null_property(std::move(name));
  if (dt.empty() || dt == "string") return string_property(std::move(name), text);
  if (dt == "boolean") {
    const MQLONG value = (text == "1" || text == "true") ? 1 : 0;
    return typed_property(std::move(name), MQTYPE_BOOLEAN, value);
  }
  if (dt == "bin.hex") {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
      unsigned byte = 0;
      const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
      if (ec != std::errc() || ptr != text.data() + i + 2) return std::nullopt;
      bytes.push_back(static_cast<unsigned char>(byte));
    }
    return bytes_property(std::move(name), std::move(bytes));
  }
  if (dt == "i1") {
    auto v = parse_number<int>(text);
    if (!v || *v < -128 || *v > 127) return std::nullopt;
    return typed_property(std::move(name), MQTYPE_INT8, static_cast<MQINT8>(*v));
  }
  if (dt == "i2") {
    auto v = parse_number<MQINT16>(text);
    if (!v) return std::nullopt;
    return typed_property(std::move(name), MQTYPE_INT16, *v);
  }
  if (dt == "i4") {
    auto v = parse_number<MQINT32>(text);
    if (!v) return std::nullopt;
    return typed_property(std::move(name), MQTYPE_INT32, *v);
  }
  if (dt == "i8" || dt == "int") {
    auto v = parse_number<MQINT64>(text);
    if (!v) return std::nullopt;
    return typed_property(std::move(name), MQTYPE_INT64, *v);
  }
  if (dt == "r4" || dt == "r8") {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    if (dt == "r4") return typed_property(std::move(name), MQTYPE_FLOAT32, static_cast<float>(v));
    return typed_property(std::move(name), MQTYPE_FLOAT64, v);
  }
  return std::nullopt;  // a dt MQ does not know
}

// A small reader for the XML subset of MQRFH2 folders.
class FolderReader {
 public:
  explicit FolderReader(std::string_view text) : text_(text) {}

  // The folder's name and its content attribute, without reading further.
  bool peek(std::string& name, std::string& content) {
    const std::size_t start = pos_;
    skip_blanks();
    std::map<std::string, std::string> attributes;
    bool empty = false;
    const bool read = read_start_tag(name, attributes, empty);
    content = attributes["content"];
    pos_ = start;
    return read;
  }

  bool read_folder(std::vector<Property>& out) {
    skip_blanks();
    std::string folder;
    std::map<std::string, std::string> attributes;
    bool empty = false;
    if (!read_start_tag(folder, attributes, empty)) return false;
    if (!empty && !read_children(folder == "usr" ? "" : folder + ".", out)) return false;
    if (!empty && !read_end_tag(folder)) return false;
    skip_blanks();
    return pos_ == text_.size();
  }

 private:
  void skip_blanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\0' || text_[pos_] == '\n' ||
            text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  bool read_name(std::string& name) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '>' && text_[pos_] != '/' &&
           text_[pos_] != '=') {
      ++pos_;
    }
    name = std::string(text_.substr(start, pos_ - start));
    return !name.empty();
  }

  bool read_start_tag(std::string& name, std::map<std::string, std::string>& attributes,
                      bool& empty) {
    if (pos_ >= text_.size() || text_[pos_] != '<') return false;
    ++pos_;
    if (!read_name(name)) return false;
    for (;;) {
      skip_blanks();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == '>') {
        ++pos_;
        empty = false;
        return true;
      }
      if (text_.substr(pos_, 2) == "/>") {
        pos_ += 2;
        empty = true;
        return true;
      }
      std::string attribute;
      if (!read_name(attribute) || pos_ >= text_.size() || text_[pos_] != '=') return false;
      ++pos_;
      if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
      const char quote = text_[pos_++];
      const std::size_t end = text_.find(quote, pos_);
      if (end == std::string_view::npos) return false;
      attributes[attribute] = decode_entities(text_.substr(pos_, end - pos_));
      pos_ = end + 1;
    }
  }

  bool read_end_tag(const std::string& name) {
    const std::string tag = "</" + name + ">";
    if (text_.substr(pos_, tag.size()) != tag) return false;
    pos_ += tag.size();
    return true;
  }

  // Reads elements until the parent's end tag.
  bool read_children(const std::string& prefix, std::vector<Property>& out) {
    for (;;) {
      skip_blanks();
      if (text_.substr(pos_, 2) == "</") return true;
      std::string name;
      std::map<std::string, std::string> attributes;
      bool empty = false;
      if (!read_start_tag(name, attributes, empty)) return false;
      const bool nil = attributes["xsi:nil"] == "true";
      if (empty) {
        auto property = typed_value(prefix + name, attributes["dt"], nil, "");
        if (!property) return false;
        out.push_back(std::move(*property));
        continue;
      }
      // A group holds elements; a property holds text, blanks included.
      std::size_t look = pos_;
      while (look < text_.size() && text_[look] == ' ') ++look;
      if (look < text_.size() && text_[look] == '<' && text_.substr(look, 2) != "</") {
        if (!read_children(prefix + name + ".", out)) return false;
      } else {
        const std::size_t end = text_.find('<', pos_);
        if (end == std::string_view::npos) return false;
        const std::string value = decode_entities(text_.substr(pos_, end - pos_));
        pos_ = end;
        auto property = typed_value(prefix + name, attributes["dt"], nil, value);
        if (!property) return false;
        out.push_back(std::move(*property));
      }
      if (!read_end_tag(name)) return false;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

MQLONG read_long(const unsigned char* at) {
  MQLONG value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::string value_text(const Property& property) {
  char buffer[64];
  auto number = [&](auto value) {
    using T = decltype(value);
    T v{};
    std::memcpy(&v, property.value.data(), std::min(sizeof v, property.value.size()));
    return v;
  };
  switch (property.type) {
    case MQTYPE_BOOLEAN: return number(MQLONG{}) != 0 ? "1" : "0";
    case MQTYPE_INT8: return std::to_string(number(MQINT8{}));
    case MQTYPE_INT16: return std::to_string(number(MQINT16{}));
    case MQTYPE_INT32: return std::to_string(number(MQINT32{}));
    case MQTYPE_INT64: return std::to_string(number(MQINT64{}));
    case MQTYPE_FLOAT32:
      std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(number(MQFLOAT32{})));
      return buffer;
    case MQTYPE_FLOAT64:
      std::snprintf(buffer, sizeof buffer, "%.17g", number(MQFLOAT64{}));
      return buffer;
    case MQTYPE_BYTE_STRING: {
      std::string hex;
      for (unsigned char byte : property.value) {
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        hex += buffer;
      }
      return hex;
    }
    default: return encode_entities(property.text());
  }
}

const char* dt_of(MQLONG type) {
  switch (type) {
    case MQTYPE_BOOLEAN: return "boolean";
    case MQTYPE_BYTE_STRING: return "bin.hex";
    case MQTYPE_INT8: return "i1";
    case MQTYPE_INT16: return "i2";
    case MQTYPE_INT32: return "i4";
    case MQTYPE_INT64: return "i8";
    case MQTYPE_FLOAT32: return "r4";
    case MQTYPE_FLOAT64: return "r8";
    default: return nullptr;
  }
}

}  // namespace

MQLONG read_rfh2(const unsigned char* data, std::size_t length, Rfh2Contents& out) {
  out = Rfh2Contents{};
  std::vector<unsigned char> kept;  // the current header's other folders
  std::size_t last_kept = 0;        // offset of the last header kept
  std::size_t offset = 0;
  std::string format = kRfh2Format;
  while (format == kRfh2Format && offset < length) {
    if (length - offset < kFixedLength) return MQRC_RFH_ERROR;
    MQRFH2 header;
    std::memcpy(&header, data + offset, sizeof header);
    if (std::memcmp(header.StrucId, "RFH ", 4) != 0 || header.Version != 2 ||
        header.StrucLength < static_cast<MQLONG>(kFixedLength) ||
        static_cast<std::size_t>(header.StrucLength) > length - offset ||
        header.StrucLength % 4 != 0) {
      return MQRC_RFH_ERROR;
    }
    const std::size_t end = offset + static_cast<std::size_t>(header.StrucLength);
    std::size_t pos = offset + kFixedLength;
    while (pos < end) {
      if (end - pos < 4) return MQRC_RFH_ERROR;
      const MQLONG folder_length = read_long(data + pos);
      pos += 4;
      if (folder_length < 0 || static_cast<std::size_t>(folder_length) > end - pos) {
        return MQRC_RFH_ERROR;
      }
      FolderReader reader(std::string_view(reinterpret_cast<const char*>(data + pos),
                                           static_cast<std::size_t>(folder_length)));
      std::string folder, content;
      if (!reader.peek(folder, content)) return MQRC_RFH_ERROR;
      if (is_property_folder(folder, content)) {
        if (!reader.read_folder(out.properties)) return MQRC_RFH_ERROR;
      } else {
        kept.insert(kept.end(), data + pos - 4, data + pos + folder_length);
      }
      pos += static_cast<std::size_t>(folder_length);
    }
    format = std::string(header.Format, sizeof header.Format);
    if (!kept.empty()) {
      // Linked to the header kept before it, if any.
      if (!out.other_headers.empty()) {
        std::memcpy(out.other_headers.data() + last_kept + offsetof(MQRFH2, Format), kRfh2Format,
                    8);
      }
      last_kept = out.other_headers.size();
      header.StrucLength = static_cast<MQLONG>(kFixedLength + kept.size());
      const auto* fixed = reinterpret_cast<const unsigned char*>(&header);
      out.other_headers.insert(out.other_headers.end(), fixed, fixed + kFixedLength);
      out.other_headers.insert(out.other_headers.end(), kept.begin(), kept.end());
      kept.clear();
    }
    out.format = format;
    out.encoding = header.Encoding;
    out.ccsid = header.CodedCharSetId;
    offset = end;
  }
  out.header_length = offset;
  return MQRC_NONE;
}

DataWithoutProperties without_property_folders(const Rfh2Contents& contents,
                                               std::span<const unsigned char> data,
                                               MQLONG first_encoding, MQLONG first_ccsid) {
  DataWithoutProperties out;
  out.data = contents.other_headers;
  out.data.insert(out.data.end(), data.begin() + static_cast<long>(contents.header_length),
                  data.end());
  if (contents.other_headers.empty()) {
    out.format = contents.format;
    out.encoding = contents.encoding;
    out.ccsid = contents.ccsid;
  } else {
    out.format = kRfh2Format;
    out.encoding = first_encoding;
    out.ccsid = first_ccsid;
  }
  return out;
}

std::vector<unsigned char> build_rfh2(const std::vector<Property>& properties,
                                      const std::string& data_format, MQLONG data_ccsid) {
  // One folder per first name part ("usr" for bare names), in order of first use.
  std::vector<std::pair<std::string, std::string>> folders;
  auto folder_text = [&](const std::string& folder) -> std::string& {
    for (auto& [name, text] : folders) {
      if (name == folder) return text;
    }
    folders.emplace_back(folder, std::string());
    return folders.back().second;
  };
  for (const auto& property : properties) {
    const std::size_t dot = property.name.find('.');
    const std::string folder = dot == std::string::npos ? "usr" : property.name.substr(0, dot);
    std::string rest = dot == std::string::npos ? property.name : property.name.substr(dot + 1);
    std::string opening, closing;
    for (std::size_t next; (next = rest.find('.')) != std::string::npos;) {
      const std::string group = rest.substr(0, next);
      opening += "<" + group + ">";
      closing = "</" + group + ">" + closing;
      rest = rest.substr(next + 1);
    }
    std::string element = "<" + rest;
    if (property.type == MQTYPE_NULL) {
      element += " xsi:nil='true'></" + rest + ">";
    } else {
      if (const char* dt = dt_of(property.type)) element += std::string(" dt='") + dt + "'";
      element += ">" + value_text(property) + "</" + rest + ">";
    }
    folder_text(folder) += opening + element + closing;
  }

  std::vector<unsigned char> folder_bytes;
  for (const auto& [name, text] : folders) {
    // A folder that is not one of MQ's property folders says that it holds
    // properties, so that it reads back as such.
    const char* content = is_property_folder(name, "") ? "" : " content='properties'";
    std::string xml = "<" + name + content + ">" + text + "</" + name + ">";
    while (xml.size() % 4 != 0) xml.push_back(' ');
    const auto length = static_cast<MQLONG>(xml.size());
    const auto* length_bytes = reinterpret_cast<const unsigned char*>(&length);
    folder_bytes.insert(folder_bytes.end(), length_bytes, length_bytes + sizeof length);
    folder_bytes.insert(folder_bytes.end(), xml.begin(), xml.end());
  }

  MQRFH2 header{};
  std::memcpy(header.StrucId, "RFH ", 4);
  header.Version = 2;
  header.StrucLength = static_cast<MQLONG>(kFixedLength + folder_bytes.size());
  header.Encoding = MQENC_NATIVE;
  header.CodedCharSetId = data_ccsid;
  fill_blank_padded(header.Format, data_format);
  header.Flags = 0;
  header.NameValueCCSID = kNameValueCcsidUtf8;
  std::vector<unsigned char> out(kFixedLength);
  std::memcpy(out.data(), &header, kFixedLength);
  out.insert(out.end(), folder_bytes.begin(), folder_bytes.end());
  return out;
}

}  // namespace mqsim
