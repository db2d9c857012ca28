// A loopback OTLP/HTTP receiver for the throughput benchmark that costs
// next to nothing: it reads each request with large reads, counts the spans
// in its body (OTLP protobuf, the exporter's default, or OTLP/JSON) and
// answers 200, on a kept-alive connection. The tests' receiver keeps every
// request and is too slow to measure the exporter against.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

// Spans in an OTLP/JSON text: one "startTimeUnixNano" per span (a link
// carries a "spanId" too, so that would count links).
inline std::size_t spans_in_json(std::string_view text) {
  std::size_t n = 0;
  for (auto p = text.find("\"startTimeUnixNano\""); p != std::string_view::npos;
       p = text.find("\"startTimeUnixNano\"", p + 1)) {
    ++n;
  }
  return n;
}

// Spans in an ExportTraceServiceRequest in protobuf: the occurrences of
// field 2 (spans) of field 2 (scope spans) of field 1 (resource spans).
// Returns 0 for anything that is not well-formed.
inline std::size_t spans_in_protobuf(std::string_view message, int depth = 0) {
  static constexpr std::uint32_t kPath[] = {1, 2, 2};
  std::size_t n = 0;
  std::size_t at = 0;
  const auto varint = [&](std::uint64_t& value) {
    value = 0;
    for (int shift = 0; at < message.size() && shift < 64; shift += 7) {
      const auto byte = static_cast<unsigned char>(message[at++]);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  };
  while (at < message.size()) {
    std::uint64_t key = 0;
    std::uint64_t value = 0;
    if (!varint(key)) return 0;
    switch (key & 7) {
      case 0:
        if (!varint(value)) return 0;
        break;
      case 1: at += 8; break;
      case 5: at += 4; break;
      case 2:
        if (!varint(value) || value > message.size() - at) return 0;
        if ((key >> 3) == kPath[depth]) {
          n += depth == 2 ? 1 : spans_in_protobuf(message.substr(at, value), depth + 1);
        }
        at += value;
        break;
      default: return 0;
    }
  }
  return at == message.size() ? n : 0;
}

class CountingReceiver {
 public:
  CountingReceiver() {
    // Memory touched for the first time costs a page fault a page (10 us
    // each on the project's machine): made ready before the exporter's
    // first request, so that the receiver's start is not counted as the
    // exporter's.
    buffer_.resize(1 << 20);
    data_.resize(kLargestRequests);
    data_.clear();
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        client_.store(client);
        serve(client);
        client_.store(-1);
        close(client);
      }
    });
  }
  ~CountingReceiver() {
    // Ends a kept-alive connection as well as the wait for the next one.
    if (const int client = client_.load(); client >= 0) shutdown(client, SHUT_RDWR);
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  CountingReceiver(const CountingReceiver&) = delete;
  CountingReceiver& operator=(const CountingReceiver&) = delete;

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t spans() const { return spans_.load(); }

 private:
  void serve(int client) {
    std::string& data = data_;
    std::vector<char>& buffer = buffer_;
    data.clear();
    for (;;) {
      const auto headers_end = data.find("\r\n\r\n");
      if (headers_end == std::string::npos) {
        if (!receive(client, data, buffer)) return;
        continue;
      }
      const auto at = data.find("Content-Length:");
      const std::size_t body_length =
          at < headers_end ? std::strtoul(data.c_str() + at + 15, nullptr, 10) : 0;
      while (data.size() < headers_end + 4 + body_length) {
        if (!receive(client, data, buffer)) return;
      }
      const std::string_view body(data.data() + headers_end + 4, body_length);
      const std::string_view headers(data.data(), headers_end);
      spans_ += headers.find("application/x-protobuf") != std::string_view::npos
                    ? spans_in_protobuf(body)
                    : spans_in_json(body);
      static constexpr char kAnswer[] =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
      if (send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL) < 0) return;
      data.erase(0, headers_end + 4 + body_length);
    }
  }
  static bool receive(int client, std::string& data, std::vector<char>& buffer) {
    const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
    if (got <= 0) return false;
    data.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }

  // Two requests of a batch of 512 large spans (JSON).
  static constexpr std::size_t kLargestRequests = 8 << 20;
  std::string data_;
  std::vector<char> buffer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> client_{-1};
  std::atomic<std::size_t> spans_{0};
  std::thread thread_;
};

}  // namespace bench
