#!/bin/sh
# The demo's processes, as MQ runs them: the billing service on QM2 (it
# subscribes to the prices, then waits for its order and its event), the
# order service on QM1, the price feed (a client application that QM2's
# channel agent serves), and the channel from QM1 to QM2. Each process
# loads corvane from <bin>/lib as its queue manager would.
# usage: run_processes.sh <build dir> <work dir>
set -eu
bin=$1 work=$2
mkdir -p "$work/qmgr"
rm -f "$work/ready"
OTEL_SERVICE_NAME=billing-service \
  "$bin/demo/demo_consumer" "$work/qmgr" "$bin/lib/corvane.so" "$work/ready" &
consumer=$!
i=0
while [ ! -f "$work/ready" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done
OTEL_SERVICE_NAME=order-service "$bin/demo/demo_producer" "$work/qmgr" "$bin/lib/corvane.so"
# The channel agents are the queue managers' own processes: no service
# name of an application.
OTEL_SERVICE_NAME=qm2-channel-agent \
  "$bin/demo/demo_price_feed" "$work/qmgr" "$bin/lib/corvane.so"
OTEL_SERVICE_NAME=channel-agents "$bin/demo/demo_channel" "$work/qmgr" "$bin/lib/corvane.so"
wait "$consumer"
