#!/usr/bin/env bash
# Builds the program-binary fuzz target with clang's libFuzzer under ASan and
# UBSan and runs it for a bounded time (seconds, default 60) over a scratch
# copy of binary_corpus/. Inputs that make it fail are left in the artifact
# folder; add them to binary_corpus/ as mutated_<sha1> so the corpus test
# keeps replaying them (it asks only the other files, the seeds, to parse).
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=${PELO7_FUZZ_DIR:-$root/build/program-binary-fuzz}
mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$here"/binary_corpus/* "$work/corpus/" 2>/dev/null || true
program="$root/OpenGL/source/core/glsl/program"
sources=("$here/program_binary_fuzz_target.cpp" "$here/program_binary_fuzz_input.cpp"
  "$program/program_binary.cpp" "$program/program_binary_stamp.cpp"
  "$program/name_table_binary.cpp" "$program/name_tables.cpp"
  "$program/uniform_binary.cpp" "$program/subroutine_binary.cpp"
  "$program/uniform_manager.cpp" "$program/variable_descriptor.cpp"
  "$root/compiler/il/il_hash.cpp" "$root/compiler/il/il_instruction.cpp"
  "$root/compiler/il/il_opcode.cpp" "$root/compiler/il/il_encoding.cpp")
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "${sources[@]}" -o "$work/program_binary_fuzz"
"$work/program_binary_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" "$work/corpus"
