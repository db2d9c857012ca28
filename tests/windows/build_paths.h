// The build's paths are Unix paths of the build machine; Wine maps them
// under its Z: drive.
#pragma once

#include <filesystem>
#include <string>

namespace windows_tests {

inline std::filesystem::path windows_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace windows_tests
