#!/usr/bin/env bash
# Runs clang-tidy, as .clang-tidy says, on the project's own sources (the
# exit, halyard, corvane-check, the stand-in, common/) with the debug build's compile
# commands, and fails on any finding. The compiler's own warnings are the
# build's business: left out here.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "tidy.sh: $tidy is missing (scripts/install-deps.sh)" >&2; exit 2; }
db=build/debug/compile_commands.json
[ -f "$db" ] || { echo "tidy.sh: no $db: configure the debug preset first" >&2; exit 2; }
root=$(pwd)
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" |
  grep -E "^$root/(corvane|halyard|check|mqsim|common)/" | sort -u)
# Findings go to standard output; standard error holds only the count of
# the compiler warnings left out.
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 8 "$tidy" -p build/debug --quiet --extra-arg=-w 2>/dev/null
