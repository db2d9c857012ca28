#!/usr/bin/env bash
# The main job: builds corvane and halyard, then runs an order service on
# queue manager QM1 and a billing service on QM2, with a channel between the
# two, each in its own process through the stand-in queue managers, with
# corvane and halyard loaded as MQ would load them; then it says what
# halyard's log says about the export, and prints the traces that reached
# the OTLP file. Everything stays in build/demo for reading afterwards.
#
# To send the same spans to an OpenTelemetry Collector, Jaeger or Tempo
# instead, set OTEL_EXPORTER_OTLP_ENDPOINT (e.g. http://localhost:4318)
# before running it; the run fails when they were not delivered.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target corvane halyard demo_producer demo_consumer \
  demo_channel trace_tree

bin=build/release
work="$PWD/build/demo"
rm -rf "$work"
mkdir -p "$work"
export MERIDOX_IBMMQ_TRACE_DIR="$work/traces"
export HALYARD_CONFIG="$PWD/demo/halyard.yaml"
mkdir -p "$work/qmgr"

echo
echo "== The billing service on QM2, the order service on QM1, the channel QM1 -> QM2"
OTEL_SERVICE_NAME=billing-service \
  "$bin/demo/demo_consumer" "$work/qmgr" "$bin/lib/corvane.so" "$work/ready" &
consumer=$!
for _ in $(seq 1 200); do [ -f "$work/ready" ] && break; sleep 0.05; done
OTEL_SERVICE_NAME=order-service \
  "$bin/demo/demo_producer" "$work/qmgr" "$bin/lib/corvane.so"
OTEL_SERVICE_NAME=channel-agents \
  "$bin/demo/demo_channel" "$work/qmgr" "$bin/lib/corvane.so"
wait "$consumer"

# Each process's halyard says how its export went: delivered, rejected,
# failed or dropped. Those lines, and nothing taken for granted.
log="$MERIDOX_IBMMQ_TRACE_DIR/halyard-$(id -u).log"
echo
echo "== What halyard's log says about the export ($log)"
if [ ! -f "$log" ]; then
  echo "   halyard wrote no log: it did not start (see the lines above)"
  exit 1
fi
grep -E "export to|span queue|lost| configuration [^ ]+: " "$log" | sed 's/^/   /' || true
delivered=$(grep -cE "export to .* works" "$log" || true)
troubles=$(grep -cE "failed|rejected|dropped|lost|full" "$log" || true)
if [ "$delivered" -eq 0 ] || [ "$troubles" -ne 0 ]; then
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
"$bin/demo/trace_tree" "$MERIDOX_IBMMQ_TRACE_DIR"/halyard-spans-*.jsonl
