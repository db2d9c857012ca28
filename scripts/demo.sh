#!/usr/bin/env bash
# The main job: builds corvane and halyard, then runs an order service on
# queue manager QM1, a billing service on QM2, a price feed that QM2's
# channel agent serves as a client application, and the channel from QM1 to
# QM2, each in its own process through the stand-in queue managers, with
# corvane and halyard loaded as MQ would load them; then it says what
# halyard's log says about the export of each, and prints the traces that
# reached the OTLP file. Everything stays in build/demo for reading
# afterwards.
#
# To send the same spans to an OpenTelemetry Collector, Jaeger or Tempo
# instead, set OTEL_EXPORTER_OTLP_ENDPOINT (e.g. http://localhost:4318)
# before running it; the run fails when they were not delivered.
set -euo pipefail
cd "$(dirname "$0")/.."
work="$PWD/build/demo"
rm -rf "$work"
mkdir -p "$work"
echo "== Building corvane, halyard and the demo (output in $work/build.log)"
if ! { scripts/install-deps.sh && cmake --preset release &&
       cmake --build --preset release --target corvane halyard demo_producer demo_consumer \
         demo_channel demo_price_feed trace_tree metrics_table; } >"$work/build.log" 2>&1; then
  tail -n 30 "$work/build.log"
  echo "== The build failed: its whole output is $work/build.log"
  exit 1
fi

bin=build/release
export MERIDOX_IBMMQ_TRACE_DIR="$work/traces"
export HALYARD_CONFIG="$PWD/demo/halyard.yaml"

echo
echo "== The billing service on QM2, the order service on QM1, the price feed (a client"
echo "   of QM2, served by its channel agent), the channel QM1 -> QM2"
demo/run_processes.sh "$bin" "$work" | sed 's/^/   /'

# Each process's halyard says at its end what became of its spans:
# delivered, or lost and why. Those lines, and nothing taken for granted.
log="$MERIDOX_IBMMQ_TRACE_DIR/halyard-$(id -u).log"
echo
echo "== What halyard's log says about the export ($log)"
if [ ! -f "$log" ]; then
  echo "   halyard wrote no log: it did not start (see the lines above)"
  exit 1
fi
# The service of each process, from its start line, beside its summary.
awk '
  / starting for / { match($0, /pid=[0-9]+/); pid = substr($0, RSTART, RLENGTH);
                     split($0, parts, "service "); split(parts[2], name, ","); service[pid] = name[1] }
  /at shutdown, export to / { match($0, /pid=[0-9]+/); pid = substr($0, RSTART, RLENGTH);
                              sub(/.*at shutdown, export to [^ ]+: /, "");
                              printf "   %-18s %s\n", service[pid] ":", $0 }
  / configuration [^ ]+: |failed|rejected|dropped|could not be exported/ {
                              sub(/^[^ ]+ [A-Z]+ +pid=[0-9]+ tid=[0-9]+ /, ""); print "   " $0 }
' "$log"
# The spans' troubles; the metrics' are said above and do not fail the demo
# (Jaeger, for one, takes no OTLP metrics).
troubles=$(grep -vE "metrics export to|no metrics" "$log" | grep -cE "failed|rejected|dropped|lost" || true)
summaries=$(grep -c "at shutdown, export to" "$log" || true)
if [ "$summaries" -eq 0 ] || [ "$troubles" -ne 0 ]; then
  echo
  echo "== Not every span was delivered: halyard's whole log is $log"
  exit 1
fi

if [ -n "${OTEL_EXPORTER_OTLP_ENDPOINT:-}" ]; then
  echo
  echo "== Look for the services above in the backend behind $OTEL_EXPORTER_OTLP_ENDPOINT"
  exit 0
fi
echo
echo "== The traces halyard exported to $MERIDOX_IBMMQ_TRACE_DIR"
"$bin/demo/trace_tree" "$MERIDOX_IBMMQ_TRACE_DIR"/halyard-spans-*.jsonl | sed 's/^/   /'
echo
echo "== The metrics halyard exported, per destination (from its metrics file)"
"$bin/demo/metrics_table" "$MERIDOX_IBMMQ_TRACE_DIR"/halyard-metrics-*.jsonl | sed 's/^/   /'
