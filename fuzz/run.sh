#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and runs each for a bounded time.
#   bash fuzz/run.sh [SECONDS] [TARGET...]
# SECONDS defaults to 60 per target; the targets default to all of them.
# Each target starts from its committed corpus (fuzz/corpus/NAME), writes
# what it finds into build-fuzz/work/NAME (never into the committed corpus)
# and any crash, leak, timeout or broken promise into build-fuzz/findings/NAME.
# Exits non-zero when any target reported a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
all=(inflate inflate_diff filter_flate filter_ahx filter_a85 filter_chain rewrite interp doc_load crypt count text regions
  cmap font truetype cff lzw runlength predictor flate_roundtrip strings terms lexer image_ccitt image_jpeg image_jpx image_jpx_layout image_samples image_jbig2)
targets=("${@:-${all[@]}}")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DINKVEIL_FUZZ=ON -DINKVEIL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzzers -j "$(nproc 2>/dev/null || echo 2)"

# Half the cores, at least one: each target is one process.
jobs=$(( $(nproc 2>/dev/null || echo 2) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1

run_one() {
  local t=$1 dict=()
  case $t in doc_load|crypt|count|text|regions|font|rewrite|interp|filter_chain|cmap|strings|lexer) dict=(-dict="$PWD/fuzz/pdf.dict");; esac
  mkdir -p "build-fuzz/work/$t" "build-fuzz/findings/$t"
  local rc=0
  ( cd "build-fuzz/findings/$t" &&
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      "../../fuzz/${t}_fuzz" "${dict[@]}" -max_total_time="$secs" -timeout=60 -rss_limit_mb=2560 \
      -max_len=65536 -print_final_stats=1 "../../work/$t" "../../../fuzz/corpus/$t" \
      > "../../work/$t.log" 2>&1 ) || rc=$?
  local units
  units=$(grep -a 'stat::number_of_executed_units' "build-fuzz/work/$t.log" | awk '{print $2}')
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $t: ok, ${units:-?} inputs in ${secs}s"
  else
    echo "fuzz $t: FINDING (exit $rc), log build-fuzz/work/$t.log"
    grep -a -m1 -E 'ERROR|fuzz finding' "build-fuzz/work/$t.log" || true
    ls "build-fuzz/findings/$t"
  fi
  return "$rc"
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=$((failed + 1))
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done

if [ "$failed" -eq 0 ]; then
  echo "fuzz: no finding in ${#targets[@]} targets"
else
  echo "fuzz: findings in $failed of ${#targets[@]} targets"
fi
[ "$failed" -eq 0 ]
