// Files written as editors and configuration tools save them: a new file
// renamed over the old, so that a reader sees the old or the new whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

inline void save(const std::filesystem::path& path, const std::string& text) {
  const auto fresh = path.string() + ".new";
  std::ofstream(fresh) << text;
  std::filesystem::rename(fresh, path);
}

}  // namespace testsupport
