#!/usr/bin/env bash
# Instructions per operation, counted by valgrind's callgrind: the same on
# every run and on every machine load, so that a change's effect shows even
# where timings are noise. Each operation runs a fixed loop
# (bench/instruction_loop.cpp) with collection only inside the functions
# that make it up, and the stand-in queue manager's own property calls
# (MQ's cost, not ours) left out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
command -v valgrind >/dev/null || {
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends valgrind
}
cmake --preset release >/dev/null
cmake --build --preset release --target instruction_loop corvane halyard >/dev/null

bin=build/release/bench/instruction_loop
count=${CORVANE_INSTRUCTION_COUNT:-2000}
work=$(mktemp -d /tmp/corvane-callgrind.XXXXXX)
trap 'rm -rf "$work"' EXIT
# count_of <operation> <functions...>: instructions per operation on the
# application's thread: what is collected inside the functions, less the
# MQ property calls (MQSETMP, MQINQMP, MQDLTMP, MQBUFMH) made from them.
count_of() {
  local operation=$1; shift
  local toggles=()
  for function in "$@"; do toggles+=(--toggle-collect="$function"); done
  valgrind --tool=callgrind --collect-atstart=no --separate-threads=yes \
    --callgrind-out-file="$work/$operation.%p" "${toggles[@]}" \
    "$bin" "$operation" "$count" >/dev/null 2>&1
  local file
  file=$(ls "$work/$operation".*-01 | head -1)
  callgrind_annotate --inclusive=yes --threshold=100 "$file" 2>/dev/null |
    awk -v n="$count" '
      /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
      /mqsim::MessageHandles::mq(setmp|inqmp|dltmp|bufmh)\(/ { gsub(",", "", $1); mq += $1 }
      END { printf "%.0f", (total - mq) / n }'
}

printf '%-40s %s\n' "operation" "instructions"
printf '%-40s %s\n' "traced put (exit + agent)" "$(count_of put PutBefore PutAfter)"
printf '%-40s %s\n' "traced get (exit + agent)" "$(count_of get GetBefore GetAfter)"
printf '%-40s %s\n' "callback delivery (exit + agent)" \
  "$(count_of callback CallbackBefore CallbackAfter)"
printf '%-40s %s\n' "put to an excluded destination" \
  "$(count_of excluded-put PutBefore PutAfter)"
printf '%-40s %s\n' "put of an untraced format" "$(count_of untraced-put PutBefore PutAfter)"
printf '%-40s %s\n' "exporter, per span (OTLP encoding)" \
  "$(count_of export 'halyard::encode_traces*')"
