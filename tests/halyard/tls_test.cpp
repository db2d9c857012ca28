// TLS to the backend: certificates are always verified; a CA file given in
// the configuration adds trust.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "export/http_transport.h"
#include "installed_exit.h"

namespace {

using namespace std::chrono_literals;

class TlsBackend : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_directory("halyard-tls-");
    cert_ = (dir_ / "cert.pem").string();
    key_ = (dir_ / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " + key_ + " -out " + cert_ +
        " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
    server_->Post("/v1/traces", [this](const httplib::Request&, httplib::Response& response) {
      ++received_;
      response.set_content("{}", "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }

  halyard::SendResult send(const std::string& ca_file) {
    halyard::ExportOptions options;
    options.traces_endpoint = "https://127.0.0.1:" + std::to_string(port_) + "/v1/traces";
    options.ca_file = ca_file;
    options.max_attempts = 1;
    halyard::HttpTransport transport(options);
    return transport.send("{}", std::chrono::steady_clock::now() + 10s);
  }

  std::filesystem::path dir_;
  std::string cert_, key_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> received_{0};
};

TEST_F(TlsBackend, AnUntrustedCertificateIsRefused) {
  const auto result = send("");
  EXPECT_FALSE(result.delivered);
  EXPECT_THAT(result.problem, testing::HasSubstr("certificate"));
  EXPECT_EQ(received_.load(), 0);
}

TEST_F(TlsBackend, TheConfiguredCaFileAddsTrust) {
  const auto result = send(cert_);
  EXPECT_TRUE(result.delivered) << result.problem;
  EXPECT_EQ(received_.load(), 1);
}

}  // namespace
