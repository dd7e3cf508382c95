#!/usr/bin/env bash
# Builds the shader blob fuzz target with clang's libFuzzer under ASan and
# UBSan and runs it for a bounded time (seconds, default 60) over a scratch
# copy of the corpus. Inputs that make it fail are left in the artifact
# folder; add them to corpus/ so the corpus test keeps replaying them.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
work=${PELO7_FUZZ_DIR:-$root/build/blob-fuzz}
mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$here"/corpus/* "$work/corpus/" 2>/dev/null || true
sources=("$here/blob_fuzz_target.cpp" "$here/blob_fuzz_input.cpp"
         "$root/compiler/backend/blob_bit_stream.cpp" "$root/compiler/backend/shader_blob.cpp"
         "$root/compiler/backend/shader_container.cpp" "$root/compiler/backend/subroutine_layout.cpp")
for dir in compiler/il compiler/ir compiler/native compiler/translate; do
  sources+=("$root/$dir"/*.cpp)
done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "${sources[@]}" -o "$work/blob_fuzz"
"$work/blob_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" "$work/corpus"
