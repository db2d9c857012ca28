#!/bin/sh
# The module exports its entry points with C linkage and nothing of its
# insides (no C++ runtime, no helpers), so that it cannot clash with symbols
# of the processes MQ loads it into.
set -eu
module=$1
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
status=0
for name in EntryPoint Initialize Terminate MQStart mq_debug_preload_agent \
            PutBefore PutAfter GetAfter CallbackBefore OpenAfter; do
  echo "$exports" | grep -qx "$name" || { echo "missing export: $name"; status=1; }
done
unexpected=$(echo "$exports" | grep -E '^_Z|^str_split$|^getMicroTime$|^mq_i_' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected exports:"; echo "$unexpected"; status=1
fi
needed=$(objdump -p "$module" | awk '/NEEDED/ {print $2}')
if echo "$needed" | grep -q 'libstdc++'; then
  echo "module depends on the shared C++ runtime"; status=1
fi
exit $status
