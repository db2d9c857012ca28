// A loopback OTLP/HTTP receiver on Windows sockets, for the Windows tests:
// it keeps each request's headers and body, answers 200 and closes the
// connection (a kept-alive one would outlive the test: Wine does not wake
// a blocked recv when the socket is shut down).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace windows_tests {

struct Request {
  std::string headers;
  std::string body;
};

class LoopbackReceiver {
 public:
  LoopbackReceiver() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    int length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        serve(client);
        closesocket(client);
      }
    });
  }
  ~LoopbackReceiver() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(SOCKET client) {
    std::string data;
    char buffer[65536];
    for (;;) {
      const auto headers_end = data.find("\r\n\r\n");
      if (headers_end == std::string::npos) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        data.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      std::string headers = data.substr(0, headers_end);
      std::string lower = headers;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto at = lower.find("content-length:");
      const std::size_t length =
          at == std::string::npos ? 0 : std::strtoul(headers.c_str() + at + 15, nullptr, 10);
      while (data.size() < headers_end + 4 + length) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        data.append(buffer, static_cast<std::size_t>(got));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({std::move(headers), data.substr(headers_end + 4, length)});
      }
      static constexpr char kAnswer[] =
          "HTTP/1.1 200 OK\r\nContent-Type: application/x-protobuf\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n";
      send(client, kAnswer, sizeof kAnswer - 1, 0);
      return;
    }
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace windows_tests
