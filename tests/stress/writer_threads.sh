#!/bin/sh
# Saves that fail while a second thread works: clips of a picture of many
# bands from JPEG, PCX and LZW TIFF to JPEG and PCX, where the writer runs
# in a thread beside the reader (PCX and TIFF input; the TIFF's strips
# also decode side by side) or the JPEG reader's check decodes beside the
# window's (JPEG input), each to an output that fails part way:
#   fifo  a FIFO whose reader exits after a few bytes;
#   full  /dev/full, through a link whose extension chooses the format;
#   fsize a regular file under a file-size limit (the program ignores
#         SIGXFSZ), where JPEG to JPEG runs both threads.
# Meant for a ThreadSanitizer build: any report, crash or hang fails the
# run, as does any status but 0 (the program's answer to a failed save).
# Runs ROUNDS rounds of every case, or fewer once SECONDS have passed.
#   tests/stress/writer_threads.sh FRAMSEL [ROUNDS] [SECONDS]
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 FRAMSEL [ROUNDS] [SECONDS]" >&2
  exit 2
fi
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rounds=${2:-40}
seconds=${3:-45}
TSAN_OPTIONS="halt_on_error=1:exitcode=66${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export TSAN_OPTIONS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 1200 x 900 planes with a size trailer: ramps under noise, so that the
# JPEG has entropy data to decode and the PCX runs of every length; 15
# bands of 64 rows. The program makes the JPEG and PCX inputs from it, and
# tiffcp the TIFF's (strips of 8 rows) from the program's.
python3 - <<'EOF'
import random
w, h = 1200, 900
rng = random.Random(7)
noise = bytes(rng.getrandbits(6) for _ in range(w * h))
r = bytes((x * 255 // w + noise[y * w + x]) & 255 for y in range(h) for x in range(w))
g = bytes((y * 255 // h + noise[y * w + x]) & 255 for y in range(h) for x in range(w))
b = bytes((x ^ y) & 255 for y in range(h) for x in range(w))
open("pic.raw", "wb").write(r + g + b + w.to_bytes(2, "little") + h.to_bytes(2, "little"))
EOF
# The program answers 1 for a picture saved.
for ext in jpg pcx; do
  status=0
  "$bin" pic.raw "pic.$ext" /H1200 /V900 > /dev/null 2> err || status=$?
  if [ "$status" -ne 1 ]; then
    echo "writer_threads: could not make pic.$ext:" >&2
    cat err >&2
    exit 1
  fi
  mkfifo "fifo.$ext"
  ln -s /dev/full "full.$ext"
done
"$bin" pic.raw plain.tif /H1200 /V900 > /dev/null 2>&1 || true
if ! tiffcp -c lzw:2 -r 8 plain.tif pic.tif 2> err; then
  echo "writer_threads: could not make pic.tif:" >&2
  cat err >&2
  exit 1
fi

# Windows that end bands at different rows, and the whole picture.
windows="/H1000,/V800|/H777,/V651,/X13,/Y101|/H1200,/V900|/H333,/V890,/X800,/Y5"
# Where the FIFO's reader stops (bytes) and the file-size limits (blocks
# of 512 bytes): well inside the smallest output (125 KiB, the narrow
# window as JPEG), even with a full pipe's 64 KiB behind the stop.
stops="1000 16000 40000"
limits="16 64 160"

runs=0
failed=0
# check CASE STATUS: fails the case unless the save failed cleanly.
check() {
  runs=$((runs + 1))
  if [ "$2" -ne 0 ] || grep -q ThreadSanitizer err; then
    failed=$((failed + 1))
    echo "FAILED $1: exit status $2" >&2
    cat err >&2
  fi
}

start=$(date +%s)
i=0
while [ "$i" -lt "$rounds" ] && [ "$failed" -eq 0 ]; do
  window=$(echo "$windows" | cut -d'|' -f$((i % 4 + 1)) | tr ',' ' ')
  stop=$(echo "$stops" | cut -d' ' -f$((i % 3 + 1)))
  limit=$(echo "$limits" | cut -d' ' -f$((i % 3 + 1)))
  for in in jpg pcx tif; do
    for to in jpg pcx; do
      # The reader opens the FIFO under the time limit too, so that it
      # cannot wait for ever on a writer that never came.
      # shellcheck disable=SC2016
      timeout 30 sh -c 'exec head -c "$1" < "$2" > /dev/null' sh "$stop" "fifo.$to" &
      reader=$!
      status=0
      # shellcheck disable=SC2086
      timeout 30 "$bin" "pic.$in" "fifo.$to" $window > /dev/null 2> err || status=$?
      wait "$reader" || true
      check "$in to a FIFO read for $stop bytes as $to, $window" "$status"

      status=0
      # shellcheck disable=SC2086
      timeout 30 "$bin" "pic.$in" "full.$to" $window > /dev/null 2> err || status=$?
      check "$in to /dev/full as $to, $window" "$status"

      status=0
      # shellcheck disable=SC2086
      (trap '' XFSZ; ulimit -f "$limit"; exec timeout 30 "$bin" "pic.$in" "out.$to" $window) \
          > /dev/null 2> err || status=$?
      rm -f "out.$to"
      check "$in to a file limited to $limit blocks as $to, $window" "$status"
    done
  done
  i=$((i + 1))
  [ $(($(date +%s) - start)) -lt "$seconds" ] || break
done
echo "writer_threads: $runs runs in $i rounds, $(($(date +%s) - start)) s, $failed failed"
[ "$failed" -eq 0 ]
