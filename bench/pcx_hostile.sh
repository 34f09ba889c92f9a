#!/bin/sh
# Hostile PCX headers: the time and peak memory of a small clip of files
# whose headers declare far more than they hold (65535 x 65535 pixels in a
# few bytes) and whose runs overrun every scan line, in the layouts beyond
# 8 bits in one plane. Each should cost under 0.2 s and 16 MiB; prints a
# line per file and ends with status 1 when one of them does not.
#
#   bench/pcx_hostile.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/default/Framsel}")
work=${2:-$here/out/pcx_hostile}
mkdir -p "$work"
cd "$work"

python3 - <<'PY'
import struct

def header(bits, planes, w, h, line):
    b = bytes([10, 5, 1, bits]) + struct.pack("<6H", 0, 0, w - 1, h - 1, 100, 100)
    b += bytes(48) + bytes([0, planes]) + struct.pack("<2H", line, 1)
    return b + bytes(128 - len(b))

def save(name, data):
    with open(name, "wb") as f:
        f.write(data)

save("huge_rgb.pcx", header(8, 3, 65535, 65535, 65535) + b"\xff\x00" * 3)
save("huge_planes.pcx", header(1, 4, 65535, 65535, 8192) + b"\xff\x00" * 3)
save("huge_packed.pcx", header(2, 1, 65535, 65535, 16384) + b"\xff\x55" * 3)
# 1 MiB of the longest runs, every one longer than the 3-byte scan line.
save("overrun_rgb.pcx", header(8, 3, 1, 65535, 1) + b"\xff\x07" * (1 << 19))
# 1 MiB of runs over lines of 1 bit, each cut at its line's end.
save("overrun_mono.pcx", header(1, 1, 8, 65535, 1) + b"\xff\xaa" * (1 << 19))
PY

status=0
for f in huge_rgb huge_planes huge_packed overrun_rgb overrun_mono; do
    /usr/bin/time -f "%e %M" -o time.txt "$bin" "$f.pcx" "$f.out.bmp" /H1 /V64 \
        >/dev/null 2>&1 || true
    read -r seconds kib <<TIME
$(tail -n 1 time.txt)
TIME
    verdict=$(awk -v s="$seconds" -v k="$kib" 'BEGIN { print (s < 0.2 && k < 16384) ? "ok" : "OVER" }')
    printf '%-16s %5s s %6s KiB  %s\n' "$f" "$seconds" "$kib" "$verdict"
    [ "$verdict" = ok ] || status=1
done
exit $status
