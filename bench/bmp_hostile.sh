#!/bin/sh
# Hostile run-length BMPs: tiny files whose headers declare 65535 x 65535
# pixels. One ends its codes at once; one is a single row of runs that
# never reaches the end of a row; one passes over every row with an end
# of row each. Clips of each, written as BMP (bands from the bottom up,
# in the order the codes come) and as TGA (from the top down, the codes
# decoded again for each band), each timed and measured for peak memory
# against the limits: 0.2 s and 16 MiB. Prints a table; fails when a run
# is over a limit.
#
#   bench/bmp_hostile.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/default/Framsel}")
work=${2:-$here/out/bmp_hostile}
mkdir -p "$work"
cd "$work"

python3 - <<'EOF'
import struct

def rle8(name, codes):
    table = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    head = struct.pack("<IiiHHIIiiII", 40, 65535, 65535, 1, 8, 1, len(codes), 2835, 2835, 2, 0)
    offset = 14 + len(head) + len(table)
    open(name, "wb").write(b"BM" + struct.pack("<IHHI", offset + len(codes), 0, 0, offset) +
                           head + table + codes)

rle8("end_at_once.bmp", bytes((0, 1)))
rle8("endless_run.bmp", bytes((255, 1)) * 32768)
rle8("rows_only.bmp", bytes((0, 0)) * 65535 + bytes((0, 1)))
EOF

limit_ms=200
limit_kib=16384
failed=0
printf '%-18s %-34s %8s %10s\n' file clip ms "peak KiB"
for f in end_at_once.bmp endless_run.bmp rows_only.bmp; do
    for clip in "/X0 /Y0 /H100 /V100" "/X32000 /Y32000 /H1000 /V1000" "/X0 /Y65000 /H65535 /V8"; do
        for out in out.bmp out.tga; do
            rm -f "$out"
            # shellcheck disable=SC2086
            /usr/bin/time -f '%e %M' -o time.txt "$bin" "$f" "$out" $clip >/dev/null 2>&1 || true
            read -r seconds kib <<EOF
$(tail -n 1 time.txt)
EOF
            ms=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')
            mark=""
            if [ "$ms" -gt "$limit_ms" ] || [ "$kib" -gt "$limit_kib" ]; then
                mark=" OVER"
                failed=1
            fi
            printf '%-18s %-34s %8s %10s%s\n' "$f" "$clip ${out#out.}" "$ms" "$kib" "$mark"
        done
    done
done
exit $failed
