#!/usr/bin/env bash
# Builds a libFuzzer target of the GL calls or the display tools with clang
# under ASan and UBSan (a coverage-instrumented build tree of its own) and
# runs it for a bounded time over a scratch copy of its corpus:
#   run_fuzz.sh gl_call_fuzz|converter_text_fuzz|converter_image_fuzz|webcfg_request_fuzz
#               [seconds (default 60)] [jobs (default 1)]
# The GL call seeds (.calls) are encoded first. Inputs that make a target
# fail are left in the artifact folder; add them to the corpus so that the
# corpus test keeps replaying them. clang before 19 leaves sized
# deallocation, which the driver calls, off unless asked.
set -euo pipefail
target=$1
seconds=${2:-60}
jobs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${PELO7_FUZZ_DIR:-$root/build/fuzz}
case $target in
gl_call_fuzz) corpus=$here/gl_calls/corpus dict=$here/gl_calls/gl_calls.dict
              binary=tests/fuzz/gl_call_fuzz ;;
converter_text_fuzz) corpus=$root/tests/tools/converter/fuzz/text_corpus dict=
              binary=tests/tools/converter/converter_text_fuzz ;;
converter_image_fuzz) corpus=$root/tests/tools/converter/fuzz/image_corpus dict=
              binary=tests/tools/converter/converter_image_fuzz ;;
webcfg_request_fuzz) corpus=$root/tests/tools/webcfg/fuzz/corpus dict=
              binary=tests/tools/webcfg/webcfg_request_fuzz ;;
*) echo "unknown target $target" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$work/tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsized-deallocation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELO7_SANITIZE=ON \
  -DPELO7_FUZZ_TARGETS=ON -DPELO7_BUILD_BENCH=OFF >/dev/null
extra=()
[ "$target" = gl_call_fuzz ] && extra=(gl_call_encode)
cmake --build "$work/tree" -j"${PELO7_JOBS:-5}" --target "$target" "${extra[@]}"
scratch=$work/$target
mkdir -p "$scratch/corpus" "$scratch/artifacts"
for seed in "$corpus"/*; do
  name=$(basename "$seed")
  if [ "${name%.calls}" != "$name" ]; then
    "$work/tree/tests/fuzz/gl_call_encode" "$seed" "$scratch/corpus/${name%.calls}"
  else
    cp -n "$seed" "$scratch/corpus/"
  fi
done
options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -artifact_prefix="$scratch/artifacts/")
[ -n "$dict" ] && options+=(-dict="$dict")
[ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")
cd "$scratch"
nice "$work/tree/$binary" "${options[@]}" "$scratch/corpus"
