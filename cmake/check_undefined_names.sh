#!/usr/bin/env bash
# check_undefined_names.sh LIBRARY: fails, listing them, when LIBRARY leaves
# names undefined that none of the libraries it needs defines, other than
# the sanitizer runtimes' and libFuzzer's coverage callbacks and stack-depth
# variable (the executable
# that loads a library of a fuzz tree defines those). Weak references may
# stay undefined.
set -euo pipefail
library=$1
needed=$(ldd "$library" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }')
defined=$(for lib in $needed; do nm -D --defined-only "$lib"; done |
  awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | sort -u)
undefined=$(nm -D --undefined-only "$library" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' |
  grep -Ev '^__(asan|ubsan|lsan|sanitizer|sancov)_' | sort -u || true)
missing=$(comm -23 <(printf '%s\n' "$undefined") <(printf '%s\n' "$defined") | sed '/^$/d')
if [ -n "$missing" ]; then
  echo "$library leaves undefined names no library it needs defines:" >&2
  printf '  %s\n' $missing >&2
  exit 1
fi
