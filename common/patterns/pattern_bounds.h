// What a destination pattern may make a POSIX regular expression compiler
// do, checked before any process compiles it.
//
// glibc's regcomp expands every repetition into copies of what it repeats
// (x+ into x x*, x{2,5} into five copies), so a repetition of a repetition
// multiplies: "^p++++++++++++++++++++" (23 bytes) takes a process past
// 700 MB, each further + doubling it. It also keeps, for every position
// that can be skipped (x?, x*, a group's bounds, an anchor), the positions
// reachable from it without reading a character: a long run of them costs
// the square of its length, in every connection that compiled it, and an
// anchor makes it copy them again. These bounds refuse, before regcomp
// sees it, what could cost more: the costliest pattern found that passes
// them (searched for by mutation against glibc 2.36) keeps about 2 MB per
// compiled copy; the patterns that name queues and topics (prefixes,
// alternations, classes, .*) stay far inside them.
//
// Header-only and free of allocation, so that the exit (which may run with
// another agent than halyard) and halyard check alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// A pattern's bytes; a list's patterns count together, as they are
// compiled as one alternation.
inline constexpr std::size_t kMaxPatternBytes = 2048;
// The largest count of an interval, x{m,n}; a queue name has 48
// characters at most.
inline constexpr int kMaxRepeatCount = 100;
// Positions the compiler makes once every repetition is expanded.
inline constexpr std::size_t kMaxExpandedPositions = 4096;
// Entries of the skippable positions' closures (the square of a run of
// positions that can be skipped, summed).
inline constexpr std::size_t kMaxSkipClosure = 16384;
// Anchors (^ $) in such a run: regcomp copies the run for their
// combinations.
inline constexpr int kMaxAnchorsInARow = 4;

// Why pattern is refused before compiling, as a phrase that follows the
// pattern in a log line ("is longer than ..."); null when it is within the
// bounds. A pattern that is not a regular expression at all may pass:
// compiling it then says why, cheaply.
constexpr const char* pattern_bounds_problem(std::string_view pattern) noexcept;

namespace pattern_bounds_detail {

inline constexpr std::size_t kMaxDepth = 64;

// A group being read, or the whole pattern.
struct Frame {
  std::size_t positions = 0;    // expanded positions of its branches so far
  std::size_t run_at_open = 0;  // the skippable run before it
  bool repeats = false;         // a repetition somewhere inside
  bool branch_reads = false;    // the current branch reads a character
  bool can_be_empty = false;    // some finished branch reads none
  bool anchored = false;        // an anchor somewhere inside
  int anchors_at_open = 0;      // anchors in the run before it
  std::size_t end_run = 0;      // the longest run at a finished branch's end
  int end_anchors = 0;          // the most anchors at a finished branch's end
  bool dollar_at_open = false;  // a $ before it
  bool end_dollar = false;      // a finished branch ends after a $
};

// The last atom or group read, for a repetition that follows it.
struct Unit {
  bool present = false;
  bool group = false;
  bool repeats = false;             // a group with a repetition inside
  bool reads = false;               // it always reads a character
  std::size_t positions = 0;        // its expanded positions, once
  std::size_t run_before = 0;       // the skippable run before it began
  int anchors_before = 0;           // and the anchors in that run
  bool branch_read_before = false;  // whether its branch read a character before it
  bool anchored = false;            // an anchor, or a group holding one
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an interval "{m}", "{m,}" or "{m,n}" at text[at] == '{'. Returns
// the index after it, or at when it is not one (regcomp then says why).
// max is -1 for no upper bound. A count above kMaxRepeatCount stops
// growing there, so that it is refused without overflowing.
constexpr std::size_t read_interval(std::string_view text, std::size_t at, int& min, int& max) {
  std::size_t i = at + 1;
  auto number = [&](int& value) {
    const std::size_t start = i;
    value = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (value <= kMaxRepeatCount) value = value * 10 + (text[i] - '0');
      ++i;
    }
    return i > start;
  };
  if (!number(min)) return at;
  max = min;
  if (i < text.size() && text[i] == ',') {
    ++i;
    if (!number(max)) max = -1;
  }
  if (i >= text.size() || text[i] != '}') return at;
  return i + 1;
}

// The index after a bracket expression that starts at text[at] == '['.
constexpr std::size_t skip_bracket(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '^') ++i;
  if (i < text.size() && text[i] == ']') ++i;  // a ']' first is a member
  while (i < text.size() && text[i] != ']') {
    if (text[i] == '[' && i + 1 < text.size() &&
        (text[i + 1] == ':' || text[i + 1] == '.' || text[i + 1] == '=')) {
      const char kind = text[i + 1];
      i += 2;
      while (i + 1 < text.size() && !(text[i] == kind && text[i + 1] == ']')) ++i;
      i += 2;
    } else {
      ++i;
    }
  }
  return i < text.size() ? i + 1 : text.size();
}

// The pattern read once, left to right, as regcomp will expand it.
class Scan {
 public:
  constexpr const char* run(std::string_view pattern) {
    if (pattern.size() > kMaxPatternBytes) return "is longer than 2048 bytes";
    for (std::size_t i = 0; i < pattern.size();) {
      const char c = pattern[i];
      int min = 0;
      int max = 0;
      std::size_t next = i + 1;
      bool repetition = true;
      if (c == '*') {
        min = 0, max = -1;
      } else if (c == '+') {
        min = 1, max = -1;
      } else if (c == '?') {
        min = 0, max = 1;
      } else if (c == '{' && (next = read_interval(pattern, i, min, max)) != i) {
      } else {
        repetition = false;
        next = i + 1;
      }
      const char* problem = nullptr;
      if (repetition) {
        problem = repeat(min, max);
      } else if (c == '\\') {
        const char e = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (e >= '1' && e <= '9') return "has a back-reference, which makes matching slow";
        // glibc's word and buffer anchors: not POSIX (nor known to other
        // matchers), and each makes regcomp copy what follows it for every
        // combination of them (sixty-four \b in a row take it past a
        // gigabyte).
        if (e == 'b' || e == 'B' || e == '<' || e == '>' || e == '`' || e == '\'') {
          return "has a word or buffer anchor (\\b \\B \\< \\> \\` \\'), which POSIX extended "
                 "regular expressions do not have";
        }
        problem = character();  // any other escaped character stands for itself
        next = i + 2;
      } else if (c == '[') {
        problem = character();
        next = skip_bracket(pattern, i);
      } else if (c == '^' || c == '$') {
        problem = anchor(c);
      } else if (c == '|') {
        alternative();
      } else if (c == '(') {
        problem = open();
      } else if (c == ')' && depth_ > 0) {
        close();
      } else {  // an unmatched ')' is an ordinary character
        problem = character();
      }
      if (problem == nullptr) problem = over_bounds();
      if (problem != nullptr) return problem;
      after_repetition_ = repetition;
      i = next < pattern.size() ? next : pattern.size();
    }
    return nullptr;
  }

 private:
  // w positions that read no character join the run.
  constexpr void skippable(std::size_t w) {
    closure_ += w * run_ + w * (w + 1) / 2;
    run_ += w;
  }
  constexpr void add_positions(std::size_t n) {
    frames_[depth_].positions += n;
    total_ += n;
  }
  // Without REG_NEWLINE, ^ matches only before the first character and $
  // only after the last: one where it can never match is a mistake, and
  // anchors cost regcomp the most.
  constexpr const char* anchor(char c) {
    if (c == '^') {
      for (std::size_t d = 0; d <= depth_; ++d) {
        if (frames_[d].branch_reads) return "has a ^ after what it reads, where ^ never matches";
      }
    } else {
      dollar_ = true;
    }
    atom(false);
    return nullptr;
  }
  constexpr const char* character() {
    if (dollar_) return "has a $ before what it reads, where $ never matches";
    atom(true);
    return nullptr;
  }
  // One character, or an anchor (which reads none).
  constexpr void atom(bool reads) {
    const std::size_t before = run_;
    const int anchors_before = anchors_;
    const bool read_before = frames_[depth_].branch_reads;
    if (reads) {
      run_ = 0;
      anchors_ = 0;
      frames_[depth_].branch_reads = true;
    } else {
      skippable(1);
      ++anchors_;
      frames_[depth_].anchored = true;
    }
    add_positions(1);
    last_ = {true, false, false, reads, 1, before, anchors_before, read_before, !reads};
  }
  // A branch ends: what follows the group may continue from its end. The
  // next branch is counted as if it followed this one, which is more than
  // regcomp's closures hold, never less (every branch's start is in the
  // closure of the group's start).
  constexpr void end_branch() {
    Frame& frame = frames_[depth_];
    if (!frame.branch_reads) frame.can_be_empty = true;
    if (run_ > frame.end_run) frame.end_run = run_;
    if (anchors_ > frame.end_anchors) frame.end_anchors = anchors_;
    if (dollar_) frame.end_dollar = true;
  }
  constexpr void alternative() {
    end_branch();
    frames_[depth_].branch_reads = false;
    dollar_ = frames_[depth_].dollar_at_open;
    last_ = {};
    skippable(1);
    add_positions(1);
  }
  constexpr const char* open() {
    if (depth_ == kMaxDepth) return "nests groups more than 64 deep";
    const std::size_t before = run_;
    skippable(1);
    frames_[++depth_] = {};
    frames_[depth_].run_at_open = before;
    frames_[depth_].anchors_at_open = anchors_;
    frames_[depth_].dollar_at_open = dollar_;
    last_ = {};
    return nullptr;
  }
  constexpr void close() {
    end_branch();
    const Frame group = frames_[depth_];
    run_ = group.end_run;
    anchors_ = group.end_anchors;
    dollar_ = group.end_dollar;
    if (group.can_be_empty && group.run_at_open + 1 > run_) run_ = group.run_at_open + 1;
    --depth_;
    Frame& parent = frames_[depth_];
    const bool read_before = parent.branch_reads;
    parent.positions += group.positions;
    if (group.repeats) parent.repeats = true;
    if (group.anchored) parent.anchored = true;
    if (!group.can_be_empty) parent.branch_reads = true;
    skippable(1);
    add_positions(2);
    last_ = {true,
             true,
             group.repeats,
             !group.can_be_empty,
             group.positions + 2,
             group.run_at_open,
             group.anchors_at_open,
             read_before,
             group.anchored};
  }
  constexpr const char* repeat(int min, int max) {
    if (after_repetition_) return "repeats a repetition (as in a++ or a*{2}), which multiplies it";
    if (min > kMaxRepeatCount || max > kMaxRepeatCount) return "has a repetition count above 100";
    frames_[depth_].repeats = true;
    if (!last_.present) return nullptr;  // regcomp refuses it
    // x{m,n} is n copies of x, of which those past the first m can be
    // skipped; x{m,} is m copies and a starred one.
    const auto lo = static_cast<std::size_t>(min);
    const std::size_t copies = max < 0 ? lo + 1 : static_cast<std::size_t>(max);
    // Copies of copies: (a+)+ is what a++ is. A group that holds a
    // repetition may still be optional or starred, (\.[A-Z]+)?, which
    // copies nothing.
    if (last_.group && last_.repeats && copies > 1) {
      return "repeats a group that holds a repetition (as in (a+)+), which multiplies it";
    }
    // Each anchor makes regcomp copy what can be reached from it without
    // reading, once for each combination of the anchors met on the way.
    if (last_.anchored) return "repeats an anchor (^ or $), or a group holding one";
    const std::size_t optional = max < 0 ? 1 : copies > lo ? copies - lo : 0;
    if (copies > 1) add_positions((copies - 1) * last_.positions);
    if (copies == 0) return nullptr;
    if (!last_.reads) {
      // Every copy reads nothing: the run goes on through all of them.
      skippable((copies - 1) * last_.positions);
    } else if (optional > 0) {
      // A skipped copy of a group is its two bounds to the closure, of a
      // character one position.
      if (min == 0) run_ = last_.run_before, anchors_ = last_.anchors_before;
      skippable(optional * (last_.group ? 2 : 1));
    }
    // What may be skipped does not make its branch read a character.
    if (min == 0) frames_[depth_].branch_reads = last_.branch_read_before;
    return nullptr;
  }
  constexpr const char* over_bounds() const {
    if (anchors_ > kMaxAnchorsInARow) {
      return "has more than 4 anchors (^ $) with nothing read between them";
    }
    if (total_ > kMaxExpandedPositions) return "expands to more than 4096 positions";
    if (closure_ > kMaxSkipClosure) {
      return "has too many positions in a row that can be skipped (as in a?a?a?...)";
    }
    return nullptr;
  }

  Frame frames_[kMaxDepth + 1] = {};
  std::size_t depth_ = 0;
  Unit last_;
  bool after_repetition_ = false;
  std::size_t run_ = 0;      // skippable positions in a row, up to here
  int anchors_ = 0;          // anchors in that run
  bool dollar_ = false;      // a $ since the last character read
  std::size_t closure_ = 0;  // what their closures hold, summed
  std::size_t total_ = 0;    // expanded positions of the whole pattern
};

}  // namespace pattern_bounds_detail

constexpr const char* pattern_bounds_problem(std::string_view pattern) noexcept {
  pattern_bounds_detail::Scan scan;
  return scan.run(pattern);
}

}  // namespace common
