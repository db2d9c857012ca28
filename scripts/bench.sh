#!/usr/bin/env bash
# The benchmarks, in the release build: what tracing costs an MQ verb next
# to the same verb untraced (latency_bench, each figure beside its baseline
# of the same run), how many spans one thread at full speed keeps
# (throughput, to the file and to a loopback OTLP receiver), and the
# instruction counts per operation, which are the same on every run
# (scripts/instruction_counts.sh). Figures are kept in bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target latency_bench throughput instruction_loop corvane halyard short_lived_app

bin=build/release/bench
echo "== latency_bench"
"$bin/latency_bench"
echo
echo "== throughput: one thread putting and getting 20,000 traced messages"
for rate in 0 50000; do
  for backend in file otlp; do
    "$bin/throughput" 20000 "$backend" "$rate" || true
  done
done
echo
echo "== instructions per operation"
scripts/instruction_counts.sh
