#!/bin/sh
# The module's exports are the names of corvane.map, the one list of them,
# with C linkage, and nothing of its insides (no C++ runtime, no helpers),
# so that it cannot clash with symbols of the processes MQ loads it into.
# The exit functions' declarations and the table that registers them with
# MQ name what the list names.
#   check_exports.sh <module> <corvane.map> <api_exits.h> <exit_registration.cpp>
set -eu
module=$1 map=$2 declarations=$3 registrations=$4
listed=$(sed -n '/global:/,/local:/p' "$map" | sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' | sort)
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
status=0
if [ "$exports" != "$listed" ]; then
  echo "the module's exports differ from $map:"
  echo "$exports" > /tmp/exports.$$; echo "$listed" > /tmp/listed.$$
  diff /tmp/listed.$$ /tmp/exports.$$ || true
  rm -f /tmp/exports.$$ /tmp/listed.$$
  status=1
fi
for name in $listed; do
  case $name in
    mq_debug_preload_agent) continue ;;  # for administrators, not for MQ
  esac
  grep -Eq "(MQ_[A-Z0-9_]+_EXIT|void) $name[;(]" "$declarations" ||
    { echo "$name is not declared in $declarations"; status=1; }
  case $name in
    EntryPoint|Initialize|Terminate|MQStart) ;;  # not registered per verb
    *) grep -q "&$name)" "$registrations" ||
         { echo "$name is not registered in $registrations"; status=1; } ;;
  esac
done
needed=$(objdump -p "$module" | awk '/NEEDED/ {print $2}')
if echo "$needed" | grep -q 'libstdc++'; then
  echo "module depends on the shared C++ runtime"; status=1
fi
exit $status
