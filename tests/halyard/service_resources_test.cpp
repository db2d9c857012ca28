// The resources of served client applications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_fixtures.h"
#include "otlp_receiver.h"
#include "pipeline/service_resources.h"

namespace {

TEST(ServiceResources, AClientsAddressIsTheHostOfItsConnectionName) {
  const struct {
    const char* connection_name;
    const char* host;
  } cases[] = {{"192.0.2.10", "192.0.2.10"},
               {"mq.example.com(1414)", "mq.example.com"},
               {" 10.0.0.1 (1414) ", "10.0.0.1"},
               {"fe80::1(1414)", "fe80::1"},
               {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(halyard::connection_host(c.connection_name), c.host) << c.connection_name;
  }
}

}  // namespace
