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
# The stand-in's property calls toggle collection off while the exit is in
# them (and on again when they return): MQ's cost, not ours.
mq_calls=(--toggle-collect='mqsim::MessageHandles::mqsetmp*'
          --toggle-collect='mqsim::MessageHandles::mqinqmp*'
          --toggle-collect='mqsim::MessageHandles::mqdltmp*'
          --toggle-collect='mqsim::MessageHandles::mqbufmh*')

# count_of <operation> <functions...>: instructions per operation on the
# application's thread, collected inside the functions while the loop runs
# only that operation.
count_of() {
  local operation=$1; shift
  local toggles=()
  for function in "$@"; do toggles+=(--toggle-collect="$function"); done
  valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no --separate-threads=yes \
    --callgrind-out-file="$work/$operation.%p" "${toggles[@]}" "${mq_calls[@]}" \
    "$bin" "$operation" "$count" >/dev/null 2>&1
  local file
  file=$(ls "$work/$operation".*-01 | head -1)
  awk -v n="$count" '/^totals:/ { printf "%.0f", $2 / n }' "$file"
}

printf '%-40s %s\n' "operation" "instructions"
printf '%-40s %s\n' "traced put (exit + agent)" "$(count_of put PutBefore PutAfter)"
printf '%-40s %s\n' "traced get (exit + agent)" "$(count_of get GetBefore GetAfter)"
printf '%-40s %s\n' "callback delivery (exit + agent)" \
  "$(count_of callback CallbackBefore CallbackAfter)"
printf '%-40s %s\n' "get of a request (remembered)" "$(count_of request-get GetBefore GetAfter)"
printf '%-40s %s\n' "reply put by its CorrelId" "$(count_of reply-put PutBefore PutAfter)"
printf '%-40s %s\n' "put to an excluded destination" \
  "$(count_of excluded-put PutBefore PutAfter)"
printf '%-40s %s\n' "put of an untraced format" "$(count_of untraced-put PutBefore PutAfter)"
printf '%-40s %s\n' "open and close of a queue" \
  "$(count_of open-close OpenBefore OpenAfter CloseBefore CloseAfter)"
printf '%-40s %s\n' "the same after 200,000 of them" \
  "$(count_of open-close-late OpenBefore OpenAfter CloseBefore CloseAfter)"
printf '%-40s %s\n' "exporter, per span (OTLP protobuf)" \
  "$(count_of export 'halyard::SpanEncoder::encode*')"
printf '%-40s %s\n' "exporter, per span (OTLP/JSON)" \
  "$(count_of export-json 'halyard::SpanEncoder::encode*')"
printf '%-40s %s\n' "metrics, per span exported" "$(count_of measure 'halyard::measure_span*')"
