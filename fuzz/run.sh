#!/bin/sh
# Builds the fuzz targets and runs each one for SECONDS (default 60), one per
# format (formats/list.sh), all side by side, seeded from the test fixtures.
# With JOBS > 1 each target runs that many worker processes; FUZZ_JOBS_<ext>
# (FUZZ_JOBS_raw=4, say) sets one target's count. Fails if any target
# reports a crash, leak, timeout or out-of-memory; the reproducer is left in
# build/fuzz-work.
#   fuzz/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-1}
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work=$root/build/fuzz-work
mkdir -p "$work"
formats=$(sh formats/list.sh)
exts=$(echo "$formats" | cut -d' ' -f1)
pids=""
for ext in $exts; do
  data=$(echo "$formats" | awk -v ext="$ext" '$1 == ext { print $2 }')
  corpus=$work/corpus-$ext
  mkdir -p "$corpus" "$work/artifacts-$ext"
  # Seeds: every fixture of the format, bad ones included, each led by
  # the six bytes that choose the whole picture as the window, in the
  # program's own bands.
  seeds=$(mktemp)
  if [ -d "tests/data/$data" ]; then
    find "tests/data/$data" -type f -size -64k ! -name '*.sh' ! -name '*.ppm' ! -name '*.pgm' \
      ! -name '*.txt' ! -name '*.md' ! -name '*.py' > "$seeds"
  fi
  [ "$ext" = raw ] && echo samples/sample.raw >> "$seeds"
  while read -r seed; do
    { printf '\000\000\377\377\000\000'; cat "$seed"; } > "$corpus/seed-$(basename "$seed")"
  done < "$seeds"
  rm -f "$seeds"
  n=$(eval echo "\${FUZZ_JOBS_$ext:-$jobs}")
  fork=""
  [ "$n" -gt 1 ] && fork="-fork=$n -ignore_crashes=0"
  ( cd "$work" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      "$root/build/fuzz/fuzz/fuzz_$ext" $fork -max_total_time="$seconds" -max_len=16384 \
      -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts-$ext/" "$corpus" >"$work/log-$ext.txt" 2>&1 ) &
  pids="$pids $!"
done

status=0
for pid in $pids; do
  wait "$pid" || status=1
done
for ext in $exts; do
  runs=$(grep -E 'stat::number_of_executed_units' "$work/log-$ext.txt" | awk '{s += $2} END {print s + 0}')
  [ "$runs" -eq 0 ] && runs=$(grep -oE '^#[0-9]+' "$work/log-$ext.txt" | tail -1 | tr -d '#')
  found=$(ls "$work/artifacts-$ext" | wc -l)
  echo "fuzz_$ext: ${runs:-0} executions, $found reports"
  [ "$found" -eq 0 ] || status=1
done
exit $status
