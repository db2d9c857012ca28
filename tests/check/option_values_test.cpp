#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/option_table.h"
#include "option_values.h"

namespace {

// The check shows every option halyard reads from its file, and no other:
// an option added to halyard's table without a way to show it fails here.
TEST(OptionValues, ShowEveryOptionOfHalyardsTableAndNoOther) {
  std::set<std::string> table;
  for (const halyard::OptionRow& row : halyard::option_table()) {
    if (row.read != nullptr) table.insert(std::string(row.file_key));
  }
  std::set<std::string> shown;
  for (const corvane::check::ShownOption& row : corvane::check::shown_options()) {
    shown.insert(std::string(row.key));
  }
  EXPECT_EQ(shown, table);
}

// Header values are API keys; a URL may carry a password.
TEST(OptionValues, SecretsAreNeverShown) {
  halyard::Options options;
  options.exporting.headers = {{"api-key", "s3cret-key"}, {"x-tenant", "t1"}};
  options.exporting.endpoint = "https://user:pa55word@collector:4318";
  const std::string headers = corvane::check::shown_option("export.headers")->show(options);
  const std::string endpoint = corvane::check::shown_option("export.endpoint")->show(options);
  EXPECT_EQ(headers, "api-key=(set), x-tenant=(set)");
  EXPECT_EQ(endpoint.find("pa55word"), std::string::npos) << endpoint;
  EXPECT_NE(endpoint.find("collector:4318"), std::string::npos) << endpoint;
}

}  // namespace
