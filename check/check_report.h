// What corvane-check prints: sections of lines, among them the problems it
// found, which decide its exit status. Every text that came from outside
// (a file, a variable, a collector's answer) is passed through
// loggable_text() by its caller before it gets here.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace corvane::check {

class CheckReport {
 public:
  explicit CheckReport(std::FILE* out) : out_(out) {}

  // A heading, after an empty line.
  void section(std::string_view title);
  // A line of what would happen.
  void line(std::string_view text);
  // A line of what would not work, counted.
  void problem(std::string_view text);

  int problems() const { return problems_; }

 private:
  std::FILE* out_;
  int problems_ = 0;
};

}  // namespace corvane::check
