#!/usr/bin/env bash
# Builds the GLSL fuzz target with clang's libFuzzer under ASan and UBSan and
# runs it for a bounded time (seconds, default 60) over a scratch copy of the
# corpus. Inputs that make it fail are left in the artifact folder; add them
# to corpus/ so the corpus test keeps replaying them. The generated scanner
# and parser come from an existing build tree (PELO7_BUILD, default build/asan).
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${PELO7_BUILD:-$root/build/asan}
work=${PELO7_FUZZ_DIR:-$root/build/glsl-fuzz}
generated="$build/OpenGL/source/core/glsl/generated"
mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$here"/corpus/* "$work/corpus/" 2>/dev/null || true
glsl="$root/OpenGL/source/core/glsl"
sources=("$here/glsl_fuzz_target.cpp" "$here/glsl_fuzz_input.cpp" "$root/sim/glsl/glsl_session.cpp"
  "$glsl/compiler_lock.cpp" "$glsl/compiler_lock_hold.cpp" "$glsl/compiler_pool.cpp" "$root/os/allocation.cpp"
  "$generated/glsl_grammar.cpp" "$generated/glsl_scanner.cpp")
for dir in frontend preprocessor semantic; do
  sources+=("$glsl/$dir"/*.cpp)
done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -I"$generated" "${sources[@]}" -o "$work/glsl_fuzz"
"$work/glsl_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" "$work/corpus"
