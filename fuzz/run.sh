#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each one briefly.
#
#   fuzz/run.sh [seconds per target]      (default 25)
#
# The program's sources are compiled as the CMake build compiles them (same
# table limits and version), with the fuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Objects, the growing corpora and any crash
# inputs go to build-fuzz/ (or $NESCAL_FUZZ_BUILD); the seed corpora in
# fuzz/corpus/ are only read. Fails when a target finds a crash, a leak or
# undefined behaviour.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-25}
out=${NESCAL_FUZZ_BUILD:-$root/build-fuzz}
cxx=${CXX_FUZZ:-clang++}

# Settings of the CMake build, read from CMakeLists.txt so the two agree.
setting() { sed -n "s/^set($1 \([0-9][0-9]*\) CACHE.*/\1/p" CMakeLists.txt; }
version=$(sed -n 's/^project(nescal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mapfile -t sources < <(sed -n '/^add_library(nescal_core/,/^)/p' CMakeLists.txt | grep -o 'src/[^ ]*\.cc')
[ ${#sources[@]} -gt 0 ] || { echo "fuzz/run.sh: no library sources found in CMakeLists.txt" >&2; exit 1; }

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
       -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wdouble-promotion -Werror
       -fsanitize=address,undefined,float-divide-by-zero -fno-sanitize-recover=all
       -DNESCAL_KMAX="$(setting NESCAL_KMAX)" -DNESCAL_IMAX="$(setting NESCAL_IMAX)"
       -DNESCAL_JMAX="$(setting NESCAL_JMAX)" -DNESCAL_VERSION="\"$version\""
       -I"$root/src")

mkdir -p "$out/obj"
objects=()
pids=()
for src in "${sources[@]}"; do
  obj="$out/obj/$(basename "${src%.cc}").o"
  objects+=("$obj")
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

targets=(read_data read_table number_entry command_line)
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "fuzz/${t}_fuzz.cc" "${objects[@]}" -o "$out/${t}_fuzz"
done

# Longest input per target: data files up to a few hundred lines; command
# lines of a few dozen arguments.
declare -A max_len=([read_data]=16384 [read_table]=16384 [number_entry]=1024 [command_line]=512)
status=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  echo "== $t: $seconds s"
  if ! (cd "$out" && "$out/${t}_fuzz" "${dict[@]}" -max_total_time="$seconds" \
          -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="$out/artifacts/$t/" \
          "$out/corpus/$t" "$root/fuzz/corpus/$t") >"$out/$t.log" 2>&1; then
    status=1
    echo "fuzz/run.sh: $t failed; its input is in $out/artifacts/$t/" >&2
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|runtime error|broken:' \
    "$out/$t.log" || true
done
exit $status
