// The options table against what users read: the README's variable table
// and its example file, and the defaults halyard really starts with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_loader.h"
#include "config/option_table.h"
#include "installed_exit.h"
#include "test_paths.h"

namespace {

using halyard::option_table;
using halyard::OptionRow;

std::vector<std::string> readme_lines() {
  std::ifstream in(testsupport::kHalyardReadmePath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string strip(std::string text, const std::string& also = "") {
  const std::string blanks = " \t" + also;
  const auto begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The README's variable table: each row's variable and default column.
std::vector<std::pair<std::string, std::string>> readme_variables() {
  std::vector<std::pair<std::string, std::string>> rows;
  bool inside = false;
  for (const std::string& line : readme_lines()) {
    if (line.rfind("| Variable | Default |", 0) == 0) {
      inside = true;
    } else if (inside && line.rfind("|---", 0) == 0) {
      continue;
    } else if (inside && line.rfind("| ", 0) == 0) {
      std::vector<std::string> cells;
      std::stringstream cut(line.substr(1));
      for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(strip(cell));
      rows.emplace_back(strip(cells.at(0), "`"), cells.at(1));
    } else if (inside) {
      break;
    }
  }
  return rows;
}

// The README's example file, and each "section.key" of it with the
// comment on its line.
struct ExampleFile {
  std::string text;
  std::map<std::string, std::string> comments;
};

ExampleFile readme_example() {
  ExampleFile example;
  bool inside = false;
  std::string section;
  for (const std::string& line : readme_lines()) {
    if (!inside) {
      inside = line == "```yaml";
      continue;
    }
    if (line == "```") break;
    example.text += line + "\n";
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (line[0] != ' ') {
      section = line.substr(0, colon);
    } else if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
      const auto hash = line.find(" # ");
      example.comments[section + "." + strip(line.substr(0, colon))] =
          hash == std::string::npos ? "" : strip(line.substr(hash + 3));
    }
  }
  return example;
}

class OptionTable : public testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_directory("halyard-options-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  halyard::LoadedOptions load(std::map<std::string, std::string> env) {
    env_ = std::move(env);
    return halyard::load_options(
        [this](const char* name) -> const char* {
          const auto it = env_.find(name);
          return it == env_.end() ? nullptr : it->second.c_str();
        },
        "");
  }

  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(OptionTable, TheReadmeListsEveryVariableInTheOrderReadWithItsDefault) {
  std::vector<std::pair<std::string, std::string>> table;
  for (const OptionRow& row : option_table()) {
    if (!row.variable.empty()) table.emplace_back(row.variable, row.default_text);
  }
  EXPECT_EQ(readme_variables(), table);
}

TEST_F(OptionTable, TheReadmesExampleFileHasEveryKeyAndNamesItsVariable) {
  const ExampleFile example = readme_example();
  ASSERT_FALSE(example.text.empty());
  const std::string path = (dir_ / "example.yaml").string();
  std::ofstream(path) << example.text;
  const auto loaded = load({{"HALYARD_CONFIG", path}});
  EXPECT_EQ(loaded.source, path);
  EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);

  for (const OptionRow& row : option_table()) {
    if (row.file_key.empty()) continue;
    const std::string key(row.file_key);
    const auto it = example.comments.find(key);
    ASSERT_NE(it, example.comments.end()) << key << " is not in the README's example";
    if (!row.variable.empty()) {
      EXPECT_THAT(it->second, testing::StartsWith(std::string(row.variable))) << key;
    }
  }
  for (const auto& [key, comment] : example.comments) {
    EXPECT_NE(halyard::file_option(key), nullptr) << key << " is in the example, not the table";
  }
}

// A variable set to the default the README gives changes nothing.
TEST_F(OptionTable, EachVariablesDocumentedDefaultIsTheDefault) {
  const halyard::Options defaults = load({}).options;
  int checked = 0;
  for (const OptionRow& row : option_table()) {
    const std::string shown(row.default_text);
    // Only a value as it would be written: `x`, nothing more.
    if (row.read == nullptr || shown.size() < 3 || shown.front() != '`' || shown.back() != '`' ||
        shown.find('`', 1) != shown.size() - 1) {
      continue;
    }
    const std::string variable(row.variable);
    const auto loaded = load({{variable, shown.substr(1, shown.size() - 2)}});
    EXPECT_TRUE(loaded.problems.empty()) << variable;
    EXPECT_TRUE(loaded.options == defaults) << variable << "=" << shown;
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

}  // namespace
