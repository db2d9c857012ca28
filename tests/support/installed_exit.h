// A throw-away installation of the exit: a fresh directory holding the
// built corvane.so and, when wanted, an agent library next to it, as an
// administrator would install them. The exit looks for its agent there.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class InstalledExit {
 public:
  // agent_library: the halyard.so variant to install next to the module, or
  // empty for none.
  explicit InstalledExit(const std::string& agent_library = {});
  ~InstalledExit();
  InstalledExit(const InstalledExit&) = delete;
  InstalledExit& operator=(const InstalledExit&) = delete;

  std::string module_path() const { return (dir_ / "corvane.so").string(); }
  std::string agent_path() const { return (dir_ / "halyard.so").string(); }
  const std::filesystem::path& directory() const { return dir_; }

  // Puts (or replaces) the agent library after the fact.
  void install_agent(const std::string& agent_library);

 private:
  std::filesystem::path dir_;
};

// A fresh empty directory under the system's temporary directory.
std::filesystem::path make_temp_directory(const std::string& prefix);

}  // namespace testsupport
