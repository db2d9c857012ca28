// TLS to the backend: certificates are always verified; a CA file given in
// the configuration adds trust; a client certificate and key, when given,
// answer a backend that asks for them (mutual TLS).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "installed_exit.h"
#include "transport/http_transport.h"

namespace {

using namespace std::chrono_literals;

class TlsBackend : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_directory("halyard-tls-");
    cert_ = (dir_ / "cert.pem").string();
    key_ = (dir_ / "key.pem").string();
    client_cert_ = (dir_ / "client-cert.pem").string();
    client_key_ = (dir_ / "client-key.pem").string();
    make_certificate("/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1", cert_, key_);
    make_certificate("/CN=halyard-client", client_cert_, client_key_);
  }

  static void make_certificate(const std::string& subject, const std::string& cert,
                               const std::string& key) {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj " +
                                subject + " -keyout " + key + " -out " + cert + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // The backend; one that trusts only our client certificate when asked.
  void start(bool requires_client_certificate = false) {
    server_ = std::make_unique<httplib::SSLServer>(
        cert_.c_str(), key_.c_str(), requires_client_certificate ? client_cert_.c_str() : nullptr);
    server_->Post("/v1/traces", [this](const httplib::Request&, httplib::Response& response) {
      ++received_;
      response.set_content("{}", "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    if (server_) {
      server_->stop();
      thread_.join();
    }
    std::filesystem::remove_all(dir_);
  }

  halyard::SendResult send(const std::string& ca_file, const std::string& client_cert = "",
                           const std::string& client_key = "") {
    halyard::ExportOptions options;
    options.traces_endpoint = "https://127.0.0.1:" + std::to_string(port_) + "/v1/traces";
    options.ca_file = ca_file;
    options.client_certificate = client_cert;
    options.client_key = client_key;
    options.max_attempts = 1;
    halyard::HttpTransport transport(options);
    return transport.send("{}", std::chrono::steady_clock::now() + 10s);
  }

  std::filesystem::path dir_;
  std::string cert_, key_, client_cert_, client_key_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> received_{0};
};

TEST_F(TlsBackend, AnUntrustedCertificateIsRefused) {
  start();
  const auto result = send("");
  EXPECT_FALSE(result.delivered);
  EXPECT_THAT(result.problem, testing::HasSubstr("certificate"));
  EXPECT_EQ(received_.load(), 0);
}

TEST_F(TlsBackend, TheConfiguredCaFileAddsTrust) {
  start();
  const auto result = send(cert_);
  EXPECT_TRUE(result.delivered) << result.problem;
  EXPECT_EQ(received_.load(), 1);
}

TEST_F(TlsBackend, ABackendThatAsksForAClientCertificateGetsTheConfiguredOne) {
  start(/*requires_client_certificate=*/true);
  const auto without = send(cert_);
  EXPECT_FALSE(without.delivered);
  EXPECT_NE(without.problem, "");

  const auto with = send(cert_, client_cert_, client_key_);
  EXPECT_TRUE(with.delivered) << with.problem;
  EXPECT_EQ(received_.load(), 1);

  // A key that does not match the certificate is a clear failure, not a hang.
  const auto mismatched = send(cert_, client_cert_, key_);
  EXPECT_FALSE(mismatched.delivered);
  EXPECT_NE(mismatched.problem, "");
}

}  // namespace
