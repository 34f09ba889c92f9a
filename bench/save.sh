#!/bin/sh
# The safe save on the 8000 x 6000 24-bit BMP picture: the in-place clip of
# its centred 4000 x 3000 rectangle (the old file is replaced, so the new one
# is synced with its folder) and the same clip to a new name, median of 7
# runs each; then how long closing the new file takes. ext4 starts writing a
# file back when it is closed after being truncated (its auto_da_alloc
# heuristic); a file created afresh, or an unnamed one, is closed at once.
# The first figures show that on this file system with a plain 36 MB file,
# the last ones what Framsel's own close of its new file costs. Given a
# second binary, the timed runs alternate between the two (the machine's
# load drifts more than the difference between them), and each gets its
# figures.
#   bench/save.sh [FRAMSEL] [WORKDIR] [OTHER_FRAMSEL]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_init "$@"

src=$work/photo.bmp
if [ ! -f "$src" ]; then
  make_photo_ppm "$work/photo.ppm"
  ppmtobmp -bpp=24 < "$work/photo.ppm" > "$src" 2>/dev/null
fi

other=${3:-}

# median_run NAME SETUP ARGS...: for each binary, runs SETUP (not timed),
# with its dirty pages then written out, and the binary with ARGS, nine
# times; prints the median.
median_run() {
  python3 - "$bin" "$other" "$@" <<'PY'
import os, subprocess, sys, time
bins = [b for b in sys.argv[1:3] if b]
name, setup, args = sys.argv[3], sys.argv[4], sys.argv[5:]
times = {b: [] for b in bins}
for i in range(9):
    for b in bins if i % 2 == 0 else bins[::-1]:
        subprocess.run(setup, shell=True, check=True)
        os.sync()
        t = time.perf_counter()
        subprocess.run([b] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times[b].append((time.perf_counter() - t) * 1000)
for b in bins:
    t = sorted(times[b])
    print("%s, %s: %.1f ms (min %.1f, max %.1f)" % (name, b, t[4], t[0], t[-1]))
PY
}

pic=$work/inplace.bmp
median_run "in-place clip 4000x3000" "cp '$src' '$pic'" "$pic" /H4000 /V3000
median_run "clip to a new file" "rm -f '$work/new.bmp'" "$src" "$work/new.bmp" /H4000 /V3000

# close() after writing 36 MB, by how the file was opened. The unnamed file
# is given its name before the close, as the save does: closing an unnamed
# file would delete it, which is another cost.
python3 - "$work" <<'PY'
import ctypes, os, sys, time
work = sys.argv[1]
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, AT_SYMLINK_FOLLOW = -100, 0x400
data = os.urandom(1 << 20) * 36
path = os.path.join(work, "close-test")
def fresh():
    if os.path.exists(path):
        os.unlink(path)
    os.sync()
def truncated_full():
    with open(path, "wb") as f:
        f.write(data)
    os.sync()
    return os.open(path, os.O_WRONLY | os.O_TRUNC)
def truncated_empty():
    open(path, "wb").close()
    os.sync()
    return os.open(path, os.O_WRONLY | os.O_TRUNC)
def created():
    fresh()
    return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
def unnamed():
    fresh()
    return os.open(work, os.O_WRONLY | os.O_TMPFILE, 0o644)
def close_ms(open_file):
    fd = open_file()
    os.write(fd, data)
    if open_file is unnamed:
        # linkat through /proc, as the save names it (os.link would not follow).
        if libc.linkat(AT_FDCWD, b"/proc/self/fd/%d" % fd, AT_FDCWD, path.encode(), AT_SYMLINK_FOLLOW):
            raise OSError(ctypes.get_errno(), "linkat")
    t = time.perf_counter()
    os.close(fd)
    return (time.perf_counter() - t) * 1000
for name, how in [("truncated (had data)", truncated_full), ("truncated (was empty)", truncated_empty),
                  ("created afresh", created), ("unnamed (O_TMPFILE), then linked", unnamed)]:
    times = sorted(close_ms(how) for _ in range(5))
    print("close of a 36 MB file, %s: %.2f ms" % (name, times[2]))
if os.path.exists(path):
    os.unlink(path)
PY

# Framsel's own close of the file it wrote, from strace's time per call: the
# longest close of the run (the others close files that were only read).
if command -v strace >/dev/null 2>&1; then
  for b in $bin $other; do
  for mode in new in-place; do
    log=$work/close.trace
    times=""
    for _ in 1 2 3 4 5; do
      if [ $mode = new ]; then
        rm -f "$work/new.bmp"; sync
        strace -qq -T -o "$log" -e trace=close "$b" "$src" "$work/new.bmp" /H4000 /V3000 >/dev/null 2>&1 || true
      else
        cp "$src" "$pic"; sync
        strace -qq -T -o "$log" -e trace=close "$b" "$pic" /H4000 /V3000 >/dev/null 2>&1 || true
      fi
      t=$(sed -n 's/.*<\([0-9.]*\)>$/\1/p' "$log" | sort -g | tail -1)
      times="$times $t"
    done
    echo "$times" | python3 -c "import sys; t=sorted(float(x)*1000 for x in sys.stdin.read().split()); print('$b, longest close, $mode file: %.2f ms (of 5 runs: %s)' % (t[2], ' '.join('%.2f' % x for x in t)))"
  done
  done
  rm -f "$log"
fi
rm -f "$pic" "$work/new.bmp"
