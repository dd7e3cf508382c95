#!/usr/bin/env bash
# Builds a libFuzzer target of the GL calls or the display tools with clang
# under ASan and UBSan (a coverage-instrumented build tree of its own) and
# runs it for a bounded time over a scratch copy of its corpus:
#   run_fuzz.sh gl_call_fuzz|converter_text_fuzz|converter_image_fuzz|webcfg_request_fuzz|
#               webcfg_parser_fuzz [seconds (default 60)] [jobs (default 1)]
# PELO7_FUZZ_TIMEOUT=SECONDS bounds each input of a gl_call_fuzz_gcc run
# (default 30), the corpus pass's included.
# gl_call_fuzz_gcc links the GL call target from the sanitizer build
# (build/asan, GCC) against libFuzzer's runtime instead: no compiler
# coverage, so it is guided by the target's own features (each entry and
# the error it records) alone, and it keeps going after a finding.
# The GL call seeds (.calls) are encoded first; PELO7_FUZZ_AREA=NAME takes
# only the seeds whose file names begin with NAME (one area: textures,
# buffers, ...), in a scratch folder of its own. Inputs that make a target
# fail are left in the artifact folder; add them to the corpus so that the
# corpus test keeps replaying them. clang before 19 leaves sized
# deallocation, which the driver calls, off unless asked.
#   run_fuzz.sh coverage gl_call_fuzz|webcfg_request_fuzz|... FOLDER...
# builds the target in a clang tree of its own with source-based line
# coverage (no sanitizer, -O1), runs every input of the folders once and
# prints llvm-cov's line coverage of the driver's gl/ folders (the
# target's own sources for the display tools) into FOLDER-of-the-tree/report.txt;
# with PELO7_FUZZ_LIST_OPT=1 the GL calls run with display-list optimisation on.
set -euo pipefail
if [ "${1:-}" = coverage ]; then
  shift
  target=$1
  shift
  here=$(cd "$(dirname "$0")" && pwd)
  root=$(cd "$here/../.." && pwd)
  work=${PELO7_FUZZ_DIR:-$root/build/fuzz}
  tree=$work/coverage
  flags="-O1 -fprofile-instr-generate -fcoverage-mapping"
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="-fsized-deallocation $flags" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DPELO7_DEBUG_INFO=0 -DPELO7_UNITY_BUILD=ON -DPELO7_FUZZ_TARGETS=ON \
    -DPELO7_BUILD_BENCH=OFF >/dev/null
  case $target in
  gl_call_fuzz) binary=tests/fuzz/gl_call_fuzz objects=(-object "$tree/dri/pelo7_dri.so")
                filter=(/gl/) ;;
  webcfg_request_fuzz|webcfg_parser_fuzz) binary=tests/tools/webcfg/$target objects=()
                filter=(/tools/webcfg/) ;;
  converter_text_fuzz|converter_image_fuzz) binary=tests/tools/converter/$target objects=()
                filter=(/tools/converter/) ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
  esac
  extra=()
  [ "$target" = gl_call_fuzz ] && extra=(gl_call_encode pelo7_dri)
  # PELO7_FUZZ_LIST_OPT=1: the GL calls run on the driver copy that takes
  # settings keys from the environment (tests/shader_runner), given its user
  # name and "ZIV_enableDlistOpt" (the display lists' vertex batching).
  settings=()
  if [ "$target" = gl_call_fuzz ] && [ -n "${PELO7_FUZZ_LIST_OPT:-}" ]; then
    copy=$tree/tests/shader_runner/pelo7_dri_user_name_sum.so
    user=$(sed -n 's/^set(PELO7_LOADER_TEST_USER_NAME "\(.*\)")$/\1/p' "$root/tests/CMakeLists.txt")
    objects=(-object "$copy")
    extra+=(pelo7_dri_user_name_sum)
    settings=(PELO7_GL_CALL_DRI="$copy" ZIV_userName="$user" ZIV_enableDlistOpt=1)
  fi
  cmake --build "$tree" -j"${PELO7_JOBS:-5}" --target "$target" "${extra[@]}"
  profiles=$tree/profiles/$target
  rm -rf "$profiles" && mkdir -p "$profiles"
  # PELO7_COVERAGE_JOBS folders at once (default 2).
  running=0
  for folder in "$@"; do
    if [ "$running" -ge "${PELO7_COVERAGE_JOBS:-2}" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    inputs=$folder
    if ls "$folder"/*.calls >/dev/null 2>&1; then
      # A seed folder: its readable call lists encoded first.
      inputs=$profiles/seeds_$(basename "$folder")
      mkdir -p "$inputs"
      for seed in "$folder"/*; do
        name=$(basename "$seed")
        if [ "${name%.calls}" != "$name" ]; then
          LLVM_PROFILE_FILE=/dev/null "$tree/tests/fuzz/gl_call_encode" "$seed" \
            "$inputs/${name%.calls}"
        else
          cp "$seed" "$inputs/"
        fi
      done
    fi
    # One process for every input of a folder; -runs=0 only runs them.
    running=$((running + 1)) started=$((${started:-0} + 1))
    mkdir -p "$profiles/artifacts_$started"
    env "${settings[@]}" LLVM_PROFILE_FILE="$profiles/%p.profraw" \
      nice "$tree/$binary" -runs=0 -timeout=0 -detect_leaks=0 -rss_limit_mb=3072 \
      -artifact_prefix="$profiles/artifacts_$started/" "$inputs" \
      >"$profiles/run_$(echo "$folder" | tr / _).log" 2>&1 &
  done
  wait
  llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
  llvm-cov report "$tree/$binary" "${objects[@]}" -instr-profile="$profiles/merged.profdata" \
    "${filter[@]/#/$root}" >"$profiles/report.txt"
  # Line coverage by first folder under the filtered one.
  awk 'NR > 2 && NF >= 13 && $1 != "TOTAL" && $1 !~ /^-/ {
         split($1, part, "/"); lines[part[1]] += $8; missed[part[1]] += $9 }
       END { for (a in lines) printf "%-14s %7d lines %7d missed %5.1f%%\n", a, lines[a],
             missed[a], 100 * (lines[a] - missed[a]) / lines[a] }' "$profiles/report.txt" |
    sort -k4 -n -r >"$profiles/areas.txt"
  cat "$profiles/areas.txt"
  echo "$profiles/report.txt"
  exit 0
fi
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
webcfg_parser_fuzz) corpus=$root/tests/tools/webcfg/fuzz/parser_corpus dict=
              binary=tests/tools/webcfg/webcfg_parser_fuzz ;;
gl_call_fuzz_gcc) corpus=$here/gl_calls/corpus dict=$here/gl_calls/gl_calls.dict ;;
*) echo "unknown target $target" >&2; exit 2 ;;
esac
if [ "$target" = gl_call_fuzz_gcc ]; then
  asan=$root/build/asan
  cmake --build "$asan" -j"${PELO7_JOBS:-5}" --target gl_call_encode
  runtime=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a | tail -1)
  mkdir -p "$work/gcc"
  c++ -I"$root" -O0 -g1 -fPIE -fsanitize=address -std=c++20 -c "$here/gl_calls/gl_call_fuzz_target.cpp" \
    -o "$work/gcc/gl_call_fuzz_target.o"
  # The encoder's link line, its main replaced by the target and libFuzzer's.
  link=$(cd "$asan" && ninja -t commands tests/fuzz/gl_call_encode | tail -1 | sed 's/^: && //; s/ && :$//')
  link=${link//tests\/fuzz\/CMakeFiles\/gl_call_encode.dir\/gl_calls\/gl_call_encode.cpp.o/$work/gcc/gl_call_fuzz_target.o $runtime}
  link=${link//-o tests\/fuzz\/gl_call_encode/-o $work/gcc/gl_call_fuzz}
  (cd "$asan" && eval "$link")
  scratch=$work/$target${PELO7_FUZZ_AREA:+_$PELO7_FUZZ_AREA}
  mkdir -p "$scratch/corpus" "$scratch/artifacts"
  for seed in "$corpus"/${PELO7_FUZZ_AREA:-}*; do
    name=$(basename "$seed")
    if [ "${name%.calls}" != "$name" ]; then
      "$asan/tests/fuzz/gl_call_encode" "$seed" "$scratch/corpus/${name%.calls}"
    else
      cp -n "$seed" "$scratch/corpus/"
    fi
  done
  cd "$scratch"
  # No symbolizing in the runs (see the note before the clang run below).
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:symbolize=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:symbolize=0 \
    nice "$work/gcc/gl_call_fuzz" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout="${PELO7_FUZZ_TIMEOUT:-30}" -rss_limit_mb=3072 -dict="$dict" \
    -artifact_prefix="$scratch/artifacts/" "$scratch/corpus"
  exit 0
fi
cmake -S "$root" -B "$work/tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsized-deallocation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELO7_SANITIZE=ON \
  -DPELO7_UNITY_BUILD=ON -DPELO7_FUZZ_TARGETS=ON -DPELO7_BUILD_BENCH=OFF >/dev/null
extra=()
[ "$target" = gl_call_fuzz ] && extra=(gl_call_encode)
cmake --build "$work/tree" -j"${PELO7_JOBS:-5}" --target "$target" "${extra[@]}"
scratch=$work/$target${PELO7_FUZZ_AREA:+_$PELO7_FUZZ_AREA}
mkdir -p "$scratch/corpus" "$scratch/artifacts"
for seed in "$corpus"/${PELO7_FUZZ_AREA:-}*; do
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
# The stack of a time-out is printed from libFuzzer's alarm signal, which may
# interrupt the simulated kernel while it holds its lock: the symbolizer's
# close() then waits on that lock for ever (the job never ends and a fork
# run prints nothing more). Reports stay unsymbolized; replay an artifact
# (the corpus test) for its symbolized stack.
ASAN_OPTIONS=${ASAN_OPTIONS:-symbolize=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-symbolize=0} \
nice "$work/tree/$binary" "${options[@]}" "$scratch/corpus"
