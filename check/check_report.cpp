#include "check_report.h"

namespace corvane::check {

namespace {

void put(std::FILE* out, std::string_view prefix, std::string_view text) {
  std::fprintf(out, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace

void CheckReport::section(std::string_view title) {
  std::fputc('\n', out_);
  put(out_, "", title);
}

void CheckReport::line(std::string_view text) { put(out_, "  ", text); }

void CheckReport::problem(std::string_view text) {
  ++problems_;
  put(out_, "  problem: ", text);
}

}  // namespace corvane::check
