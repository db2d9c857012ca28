#include "installed_exit.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "test_paths.h"

namespace testsupport {

std::filesystem::path make_temp_directory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(buffer.data());
}

InstalledExit::InstalledExit(const std::string& agent_library)
    : dir_(make_temp_directory("corvane-exit-")) {
  std::filesystem::copy_file(kCorvaneModulePath, dir_ / "corvane.so");
  if (!agent_library.empty()) install_agent(agent_library);
}

void InstalledExit::install_agent(const std::string& agent_library) {
  std::filesystem::copy_file(agent_library, dir_ / "halyard.so",
                             std::filesystem::copy_options::overwrite_existing);
}

InstalledExit::~InstalledExit() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace testsupport
