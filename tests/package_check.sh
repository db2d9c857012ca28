#!/bin/sh
# The release build's packages: the Debian package lays the exit, its
# agent, corvane-check and the example configuration out under
# /opt/corvane and says in its description how to put the exit into
# qm.ini; the tarball holds the same layout; and the corvane-check it
# holds, unpacked beside its exit and agent, passes the check's tests
# (its qm.ini and endpoint checks against the tests' receivers).
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/corvane-package-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$source" && cpack --preset release >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/corvane_*_*.deb)
tarball=$(ls "$build"/corvane-*-Linux.tar.gz)

expect_paths() {  # listing, then the paths it must hold
  listing=$1
  shift
  for path in "$@"; do
    grep -Eq "(^| )\.?/?$path\$" "$listing" || { echo "missing $path in:"; cat "$listing"; exit 1; }
  done
  # An example only: nothing the agent would read as its configuration.
  if grep -q 'lib/halyard\.yaml$' "$listing"; then echo "a live halyard.yaml is packed"; exit 1; fi
}

dpkg-deb -c "$deb" >"$work/deb.list"
expect_paths "$work/deb.list" opt/corvane/lib/corvane.so opt/corvane/lib/halyard.so \
  opt/corvane/bin/corvane-check opt/corvane/share/doc/corvane/halyard.yaml.example
dpkg-deb -f "$deb" Description | grep -q 'Module=/opt/corvane/lib/corvane.so'
dpkg-deb -f "$deb" Description | grep -q 'Function=EntryPoint'
dpkg-deb -f "$deb" Depends | grep -q 'libcurl4'

tar -tzf "$tarball" >"$work/tar.list"
top=$(basename "$tarball" .tar.gz)
expect_paths "$work/tar.list" "$top/lib/corvane.so" "$top/lib/halyard.so" "$top/bin/corvane-check" \
  "$top/share/doc/corvane/halyard.yaml.example"

tar -xzf "$tarball" -C "$work"
CORVANE_CHECK_BINARY="$work/$top/bin/corvane-check" \
  "$build/tests/check_tests" --gtest_brief=1 --gtest_filter='CorvaneCheck.*'
echo "packages: $(basename "$deb") and $(basename "$tarball") hold the layout; their corvane-check works"
