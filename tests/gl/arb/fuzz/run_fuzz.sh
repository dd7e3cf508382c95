#!/usr/bin/env bash
# Builds the ARB program fuzz target with clang's libFuzzer under ASan and
# UBSan (a build tree of its own, coverage-instrumented) and runs it for a
# bounded time (seconds, default 60) over a scratch copy of the corpus.
# Inputs that make it fail are left in the artifact folder; add them to
# corpus/ so the corpus test keeps replaying them. clang before 19 leaves
# sized deallocation, which the driver calls, off unless asked.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
work=${PELO7_FUZZ_DIR:-$root/build/arb-fuzz}
mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$here"/corpus/* "$work/corpus/" 2>/dev/null || true
cmake -S "$root" -B "$work/tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsized-deallocation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELO7_SANITIZE=ON \
  -DPELO7_FUZZ_TARGETS=ON \
  -DPELO7_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/tree" -j"${PELO7_JOBS:-5}" --target gl_arb_fuzz
"$work/tree/tests/gl/arb/gl_arb_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" "$work/corpus"
