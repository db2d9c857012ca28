#!/bin/sh
# The demo's processes on two queue managers through the built exit and
# agent: the traces in the OTLP file link every get on QM2 to its put on QM1
# (or, for the price, on QM2), and the order continues the incoming W3C
# trace.
set -eu
bin=$1 config=$2
work=$(mktemp -d /tmp/corvane-demo-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
export MERIDOX_IBMMQ_TRACE_DIR="$work/traces" HALYARD_CONFIG="$config"
unset OTEL_EXPORTER_OTLP_ENDPOINT OTEL_EXPORTER_OTLP_TRACES_ENDPOINT || true
mkdir -p "$work/qmgr"
OTEL_SERVICE_NAME=billing-service "$bin/demo/demo_consumer" "$work/qmgr" "$bin/lib/corvane.so" "$work/ready" &
consumer=$!
i=0
while [ ! -f "$work/ready" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done
OTEL_SERVICE_NAME=order-service "$bin/demo/demo_producer" "$work/qmgr" "$bin/lib/corvane.so"
OTEL_SERVICE_NAME=channel-agents "$bin/demo/demo_channel" "$work/qmgr" "$bin/lib/corvane.so"
wait "$consumer"
tree=$("$bin/demo/trace_tree" "$MERIDOX_IBMMQ_TRACE_DIR"/halyard-spans-*.jsonl)
echo "$tree"
echo "$tree" | grep -q '^6 spans in 3 traces$'
echo "$tree" | grep -q '^trace 4bf92f3577b34da6a3ce929d0e0e4736$'
echo "$tree" | grep -q 'continues span 00f067aa0ba902b7 from outside MQ'
[ "$(echo "$tree" | grep -c '`- GET ')" -eq 3 ]
