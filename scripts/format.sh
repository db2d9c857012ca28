#!/usr/bin/env bash
# Checks that every C++ file is laid out as .clang-format says, naming those
# that are not; with --apply, lays them out so.
set -euo pipefail
cd "$(dirname "$0")/.."
# One version for everyone: another lays some lines out differently.
format=clang-format-14
command -v "$format" >/dev/null || { echo "format.sh: $format is missing (scripts/install-deps.sh)" >&2; exit 2; }
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
if [[ "${1:-}" == "--apply" ]]; then
  "$format" -i "${files[@]}"
  exit 0
fi
said=$(mktemp)
trap 'rm -f "$said"' EXIT
if ! "$format" --dry-run --Werror "${files[@]}" 2>"$said"; then
  grep -o '^[^:]*\.\(cpp\|h\):' "$said" | sort -u |
    sed 's/:$//; s/^/  not laid out as .clang-format says: /'
  echo "format.sh: run scripts/format.sh --apply" >&2
  exit 1
fi
echo "format: ${#files[@]} files laid out as .clang-format says"
