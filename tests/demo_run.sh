#!/bin/sh
# The demo's processes on two queue managers through the built exit and
# agent: the traces in the OTLP file link every get on QM2 to its put on QM1
# (or, for the price, to the client's publication on QM2), the order
# continues the incoming W3C trace, and the client application that QM2's
# channel agent serves shows as its own service. Then trace_tree's errors.
set -eu
bin=$1 config=$2 source=$3
work=$(mktemp -d /tmp/corvane-demo-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
export MERIDOX_IBMMQ_TRACE_DIR="$work/traces" HALYARD_CONFIG="$config"
unset OTEL_EXPORTER_OTLP_ENDPOINT OTEL_EXPORTER_OTLP_TRACES_ENDPOINT OTEL_TRACES_EXPORTER || true
said=$("$source/demo/run_processes.sh" "$bin" "$work")
echo "$said"
trace=$(echo "$said" | sed -n 's/.*in the trace \([0-9a-f]\{32\}\) of the HTTP request.*/\1/p')
[ -n "$trace" ]
tree=$("$bin/demo/trace_tree" "$MERIDOX_IBMMQ_TRACE_DIR"/halyard-spans-*.jsonl)
echo "$tree"
echo "$tree" | grep -q '^6 spans in 3 traces$'
echo "$tree" | grep -q "^trace $trace\$"
echo "$tree" | grep -q 'continues span [0-9a-f]\{16\} from outside MQ'
[ "$(echo "$tree" | grep -c '`- GET .* ms from put')" -eq 3 ]
echo "$tree" | grep -q '^  price-feed: 1 span$'
echo "$tree" | grep -Eq '^  PUB PRICES +producer +price-feed '

# The metrics table: a row per destination, its sends and consumptions
# together; the price's publication and its subscriber's get are one row,
# under the topic string MQ resolved, and nothing is named by the topic
# object or by the subscriber's managed queue.
table=$("$bin/demo/metrics_table" "$MERIDOX_IBMMQ_TRACE_DIR"/halyard-metrics-*.jsonl)
echo "$table"
echo "$table" | grep -Eq '^demo/prices +1 +1 '
if echo "$table" | grep -Eq '^(PRICES|SYSTEM\.MANAGED)'; then exit 1; fi

# trace_tree says what it cannot read, and fails.
if "$bin/demo/trace_tree" "$work/absent.jsonl" 2>"$work/err"; then exit 1; fi
grep -q 'cannot read .*absent.jsonl' "$work/err"
"$bin/demo/trace_tree" --help | grep -q '^usage: trace_tree'
