#!/usr/bin/env bash
# Writes the seeds of binary_corpus/ again as the build in BUILD (default
# build/asan) saves them: run it whenever the program binary's format words
# or record layouts change, so that the seeds reach the section and record
# readers instead of the header's refusal. Seeds the driver cannot save
# (program_only, all_stages: made of sections no linked program has) and the
# inputs that once failed (mutated_*) are kept as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build/asan}
cmake --build "$build" --target pelo7_program_binary_seeds
"$build/tests/glsl/pelo7_program_binary_seeds" "$here/binary_corpus"
