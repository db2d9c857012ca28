// A loopback OTLP/HTTP receiver for tests, on an ephemeral port. Answers
// are scripted (status, Retry-After, or a hang until released); every
// request is kept with its headers, its body (gunzipped) and the time it
// arrived.
#pragma once

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct ReceivedRequest {
  std::string path;
  std::string content_type;
  std::string content_encoding;
  std::map<std::string, std::string> headers;
  std::string body;                          // decompressed
  std::chrono::steady_clock::time_point at;  // when it arrived
};

struct ScriptedAnswer {
  int status = 200;
  std::string retry_after;
  bool hang = false;  // holds the request until release_hanging()
  // The answer's body and its type; by default an empty
  // ExportTraceServiceResponse in the request's encoding.
  std::string body = {};
  std::string content_type = {};
};

inline std::string gunzip(const std::string& data) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int rc;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

class OtlpReceiver {
 public:
  OtlpReceiver() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
    // One request a connection, so that stopping never waits for idle ones.
    server_.set_keep_alive_max_count(1);
    // Traces and metrics alike; each request keeps its path.
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      ReceivedRequest received;
      received.at = std::chrono::steady_clock::now();
      received.path = request.path;
      received.content_type = request.get_header_value("Content-Type");
      received.content_encoding = request.get_header_value("Content-Encoding");
      for (const auto& [name, value] : request.headers) received.headers[name] = value;
      // The server library may have inflated the body already.
      received.body = request.body;
      if (received.content_encoding == "gzip") {
        const std::string inflated = gunzip(request.body);
        if (!inflated.empty()) received.body = inflated;
      }
      ScriptedAnswer answer;
      {
        std::unique_lock lock(mutex_);
        requests_.push_back(received);
        if (!script_.empty()) {
          answer = script_.front();
          script_.pop_front();
        }
        arrived_.notify_all();
        if (answer.hang) released_.wait(lock, [this] { return release_; });
      }
      response.status = answer.status;
      if (!answer.retry_after.empty()) response.set_header("Retry-After", answer.retry_after);
      if (!answer.content_type.empty()) {
        response.set_content(answer.body, answer.content_type);
      } else if (received.content_type == "application/x-protobuf") {
        response.set_content("", "application/x-protobuf");
      } else {
        response.set_content("{}", "application/json");
      }
    };
    server_.Post("/v1/traces", handle);
    server_.Post("/v1/metrics", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from bind on: clients may connect before accept runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping a server that has not started listening would leave it
    // listening: wait until it runs.
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~OtlpReceiver() {
    release_hanging();
    server_.stop();
    thread_.join();
  }

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string traces_url() const { return endpoint() + "/v1/traces"; }

  void script(std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    script_.assign(answers.begin(), answers.end());
  }

  void release_hanging() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Waits (without a time limit of its own: the test's timeout bounds it)
  // until n requests have arrived.
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return requests_.size() >= n; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable released_;
  bool release_ = false;
  std::deque<ScriptedAnswer> script_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace testsupport
