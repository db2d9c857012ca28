#!/usr/bin/env bash
# The main job: builds corvane and halyard, then runs an order service on
# queue manager QM1 and a billing service on QM2, with a channel between the
# two, each in its own process through the stand-in queue managers, with
# corvane and halyard loaded as MQ would load them, and prints the traces
# that reached the OTLP file.
#
# To send the same spans to an OpenTelemetry Collector, Jaeger or Tempo
# instead, set OTEL_EXPORTER_OTLP_ENDPOINT (e.g. http://localhost:4318)
# before running it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target corvane halyard demo_producer demo_consumer \
  demo_channel trace_tree

bin=build/release
work=$(mktemp -d /tmp/corvane-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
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

echo
if [ -n "${OTEL_EXPORTER_OTLP_ENDPOINT:-}" ]; then
  echo "== The spans went to $OTEL_EXPORTER_OTLP_ENDPOINT"
  exit 0
fi
echo "== The traces halyard exported to $MERIDOX_IBMMQ_TRACE_DIR"
"$bin/demo/trace_tree" "$MERIDOX_IBMMQ_TRACE_DIR"/halyard-spans-*.jsonl
