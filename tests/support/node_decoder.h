// Decoding OTLP requests with OpenTelemetry JavaScript's generated codec
// (tests/otlp_decoder), an independent check of what halyard writes. The
// test command installs its pinned packages (npm ci); a test that needs it
// fails with the reason when Node or the packages are missing.
#pragma once

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installed_exit.h"
#include "otlp_protobuf_json.h"
#include "test_paths.h"

namespace testsupport {

struct OtlpBody {
  std::string bytes;
  bool json = false;     // else protobuf
  bool metrics = false;  // else traces
};

struct NodeDecoding {
  std::string failure;  // empty when every body decoded
  std::vector<nlohmann::json> requests;
};

inline NodeDecoding decode_with_node(const std::vector<OtlpBody>& bodies) {
  NodeDecoding result;
  const std::filesystem::path decoder = kOtlpDecoderDirectory;
  if (!std::filesystem::exists(decoder / "node_modules" / "@opentelemetry" / "otlp-transformer")) {
    result.failure = "the decoder's packages are not installed: run npm ci in " + decoder.string() +
                     " (scripts/test.sh does)";
    return result;
  }
  const auto dir = make_temp_directory("otlp-decode-");
  std::string command = "node '" + (decoder / "decode.cjs").string() + "'";
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto path = dir / (std::to_string(i) + (bodies[i].metrics ? ".metrics" : "") +
                             (bodies[i].json ? ".json" : ".pb"));
    std::ofstream(path, std::ios::binary) << bodies[i].bytes;
    command += " '" + path.string() + "'";
  }
  command += " 2>'" + (dir / "errors").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe != nullptr) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, n);
    }
  }
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  std::ifstream errors(dir / "errors");
  std::stringstream error_text;
  error_text << errors.rdbuf();
  std::filesystem::remove_all(dir);
  if (status != 0) {
    result.failure =
        "the decoder failed (status " + std::to_string(status) + "): " + error_text.str();
    return result;
  }
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    result.requests.push_back(nlohmann::json::parse(line));
  }
  return result;
}

// A request as our own reader sees it, in the decoder's shape: empty lists
// left out.
inline nlohmann::json without_empty_lists(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, item] : value.items()) {
      if (item.is_array() && item.empty()) continue;
      out[key] = without_empty_lists(item);
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(without_empty_lists(item));
    return out;
  }
  return value;
}

inline nlohmann::json as_sent(const OtlpBody& body) {
  return without_empty_lists(body.json ? nlohmann::json::parse(body.bytes)
                                       : otlp_protobuf_to_json(body.bytes));
}

}  // namespace testsupport
