#!/bin/sh
# The fixed cost of a run: Framsel clipping the centred 32 x 32 out of a
# 64 x 64 24-bit BMP, against bench/fixed_floor.c (static, one pread of the
# header, one of the window, one write) and against empty programs that
# show what process start-up and dynamic loading cost by themselves; then a
# batch of many such files through `xargs -P3` for both; then where the
# rest of Framsel's time goes (dynamic loader statistics, system calls,
# page faults). Prints a small report.
#
#   bench/fixed_cost.sh [FRAMSEL] [WORKDIR]
#
# FIXED_RUNS (default 2000) runs of each program after 200 warm-up runs,
# FIXED_FILES (default 2000) files in the batch, FIXED_BATCH_RUNS (default
# 7) runs of the batch. Framsel ends with status 1 when it has clipped, so
# failures are not stopped at. Timings are back to back; the machine may be
# shared, so the medians are what to read.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/default/Framsel}")
work=${2:-$here/out/fixed}
runs=${FIXED_RUNS:-2000}
files=${FIXED_FILES:-2000}
batch_runs=${FIXED_BATCH_RUNS:-7}
mkdir -p "$work"
work=$(realpath "$work")
cd "$work"

# A 64 x 64 24-bit bottom-up BMP with a pattern in it.
python3 - <<'EOF'
import struct
w = h = 64
row = w * 3
px = bytes(((x * 4) & 255 if c == 0 else (y * 4) & 255 if c == 1 else (x ^ y) & 255)
           for y in range(h) for x in range(w) for c in range(3))
open("in.bmp", "wb").write(b"BM" + struct.pack("<IHHI", 54 + row * h, 0, 0, 54) +
                           struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, row * h, 2835, 2835, 0, 0) + px)
EOF

cc -O2 -Wall -Wextra -static -o fixed_floor "$here/fixed_floor.c"
printf 'int main(void) { return 0; }\n' > empty.c
cc -O2 -static -o empty_static empty.c
cc -O2 -o empty_dynamic empty.c
# The libraries Framsel links, kept although nothing is used from them.
cp empty.c empty.cpp
c++ -O2 -o empty_cxx empty.cpp -Wl,--no-as-needed -ljpeg -lm -pthread
# The two halves of that apart: the C++ runtime alone, libjpeg alone.
c++ -O2 -o empty_cxx_only empty.cpp -Wl,--no-as-needed -lm -pthread
cc -O2 -o empty_c_jpeg empty.c -Wl,--no-as-needed -ljpeg

"$bin" in.bmp clip.bmp /H32 /V32 >/dev/null 2>&1 || true
./fixed_floor in.bmp floor.bmp
if cmp -s clip.bmp floor.bmp; then same="byte for byte the same"; else same="NOT the same bytes"; fi

echo "# Fixed cost of a run"
echo
echo "Framsel: $bin"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "Framsel's 32 x 32 clip and the floor's are $same."
echo "Needed libraries: Framsel $(ldd "$bin" | grep -c '=>'), empty C++ program $(ldd empty_cxx | grep -c '=>'), empty dynamic C program $(ldd empty_dynamic | grep -c '=>')."
echo

hyperfine -N -i --warmup 200 --runs "$runs" --export-json single.json \
    --prepare "rm -f $work/clip.bmp $work/floor.bmp" \
    -n Framsel "$bin $work/in.bmp $work/clip.bmp /H32 /V32" \
    -n fixed_floor "$work/fixed_floor $work/in.bmp $work/floor.bmp" \
    -n "empty, static" "$work/empty_static" \
    -n "empty, dynamic C" "$work/empty_dynamic" \
    -n "empty, dynamic C++ with libjpeg" "$work/empty_cxx" \
    -n "empty, dynamic C++" "$work/empty_cxx_only" \
    -n "empty, dynamic C with libjpeg" "$work/empty_c_jpeg" \
    >/dev/null 2>&1

# The batch: every file a hard link to the picture, every output a new name.
mkdir -p batch
rm -f batch/*.bmp
seq -w 1 "$files" > batch/list
while read -r n; do ln -f in.bmp "batch/$n.bmp"; done < batch/list
rm -rf batch-out
hyperfine -N -i --warmup 1 --runs "$batch_runs" --export-json batch.json \
    --prepare "sh -c 'rm -rf $work/batch-out && mkdir $work/batch-out'" \
    -n "Framsel batch" "xargs -P3 -a $work/batch/list -I{} $bin $work/batch/{}.bmp $work/batch-out/{}.bmp /H32 /V32" \
    -n "fixed_floor batch" "xargs -P3 -a $work/batch/list -I{} $work/fixed_floor $work/batch/{}.bmp $work/batch-out/{}.bmp" \
    >/dev/null 2>&1
rm -rf batch batch-out

# Dynamic loader statistics, median of 51 runs each.
for p in framsel empty_cxx empty_dynamic; do
  case $p in
    framsel) cmd="$bin in.bmp clip.bmp /H32 /V32" ;;
    *) cmd="./$p" ;;
  esac
  i=0
  while [ $i -lt 51 ]; do
    rm -f clip.bmp
    LD_DEBUG=statistics $cmd 2>&1 >/dev/null | sed -n 's/.*total startup time in dynamic loader: \([0-9]*\) cycles.*/\1/p;s/.*time needed for relocation: \([0-9]*\) cycles.*/r \1/p;s/.*time needed to load objects: \([0-9]*\) cycles.*/l \1/p;s/.*final number of relocations: \([0-9]*\).*/n \1/p'
    i=$((i + 1))
  done > "ld-$p.txt"
done

# System calls and their timeline, page faults.
rm -f clip.bmp
strace -f -c -o strace-c.txt "$bin" in.bmp clip.bmp /H32 /V32 >/dev/null 2>&1 || true
rm -f clip.bmp
strace -f -ttt -o strace-tt.txt "$bin" in.bmp clip.bmp /H32 /V32 >stdout.txt 2>/dev/null || true
strace -f -c -o strace-floor.txt ./fixed_floor in.bmp floor.bmp >/dev/null 2>&1
strace -f -c -o strace-cxx.txt ./empty_cxx >/dev/null 2>&1
for p in framsel fixed_floor empty_cxx empty_static; do
  case $p in
    framsel) cmd="$bin in.bmp clip.bmp /H32 /V32" ;;
    *) cmd="./$p in.bmp floor.bmp" ;;
  esac
  rm -f clip.bmp floor.bmp
  /usr/bin/time -f "$p %R %M" $cmd >/dev/null 2>>faults.txt || true
done
rm -f clip.bmp floor.bmp
"$bin" in.bmp clip.bmp /H32 /V32 >stdout-file.txt 2>stderr-file.txt || true
# CPU time and page faults per run, where perf can count them.
: > perf.txt
if command -v perf >/dev/null 2>&1; then
  for p in framsel empty_cxx empty_cxx_only empty_c_jpeg empty_dynamic empty_static fixed_floor; do
    case $p in
      framsel) cmd="$bin in.bmp clip.bmp /H32 /V32" ;;
      fixed_floor) cmd="./fixed_floor in.bmp floor.bmp" ;;
      *) cmd="./$p" ;;
    esac
    # One run at a time, so that every clip goes to a new name, as in the
    # timed runs (replacing an existing file costs more).
    i=0
    while [ $i -lt 300 ]; do
      rm -f clip.bmp floor.bmp
      perf stat -x, -e task-clock,page-faults $cmd 2>&1 >/dev/null |
        sed -n "s/^\([0-9.]*\),[^,]*,\(task-clock\|page-faults\).*/$p \2 \1/p" >> perf.txt || true
      i=$((i + 1))
    done
  done
fi

python3 - "$bin" "$runs" "$files" "$batch_runs" <<'EOF'
import json, statistics, sys
bin_, runs, files, batch_runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
single = {r["command"]: r for r in json.load(open("single.json"))["results"]}
batch = {r["command"]: r for r in json.load(open("batch.json"))["results"]}
us = lambda s: s * 1e6
print(f"## One run (median of {runs} back to back, after 200 warm-up runs)\n")
print("| program | median us | mean us | stddev us | min us |")
print("|---|---:|---:|---:|---:|")
for name, r in single.items():
    print(f"| {name} | {us(r['median']):.0f} | {us(r['mean']):.0f} | {us(r['stddev']):.0f} | {us(r['min']):.0f} |")
m = {k: us(v["median"]) for k, v in single.items()}
fr, fl = m["Framsel"], m["fixed_floor"]
st, dc, dx = m["empty, static"], m["empty, dynamic C"], m["empty, dynamic C++ with libjpeg"]
print(f"\nFramsel over the floor: {fr / fl:.2f} x ({fr - fl:.0f} us more).\n")
print(f"## A batch of {files} files, `xargs -P3` (median of {batch_runs})\n")
print("| batch | median ms | per file us | x floor |")
print("|---|---:|---:|---:|")
fb = batch["fixed_floor batch"]["median"]
for name, r in batch.items():
    print(f"| {name} | {r['median'] * 1e3:.0f} | {us(r['median']) / files:.0f} | {r['median'] / fb:.2f} |")

def ld(name):
    tot, rel, load, n = [], [], [], []
    for line in open(f"ld-{name}.txt"):
        f = line.split()
        if len(f) == 1: tot.append(int(f[0]))
        elif f[0] == "r": rel.append(int(f[1]))
        elif f[0] == "l": load.append(int(f[1]))
        elif f[0] == "n": n.append(int(f[1]))
    med = lambda v: statistics.median(v) if v else float("nan")
    return med(tot), med(rel), med(load), med(n)

mhz = 0.0
for line in open("/proc/cpuinfo"):
    if line.startswith("cpu MHz"):
        mhz = float(line.split(":")[1])
        break
print(f"\n## Where the rest of Framsel's time goes\n")
print(f"Dynamic loader (`LD_DEBUG=statistics`, median of 51 runs; cycles at the reported "
      f"{mhz:.0f} MHz taken as us):\n")
print("| program | loader cycles | ~us | relocation cycles | loading cycles | relocations |")
print("|---|---:|---:|---:|---:|---:|")
for name, label in (("framsel", "Framsel"), ("empty_cxx", "empty C++ with libjpeg"),
                    ("empty_dynamic", "empty dynamic C")):
    t, r, l, n = ld(name)
    print(f"| {label} | {t:.0f} | {t / mhz:.0f} | {r:.0f} | {l:.0f} | {n:.0f} |")

def syscalls(path):
    counts = {}
    for line in open(path):
        f = line.split()
        if len(f) >= 5 and f[-1] not in ("total", "syscall") and f[0][0].isdigit():
            counts[f[-1]] = int(f[3])
    return counts

sc, sf, sx = syscalls("strace-c.txt"), syscalls("strace-floor.txt"), syscalls("strace-cxx.txt")
print(f"\nSystem calls (`strace -f -c`): Framsel {sum(sc.values())}, the floor {sum(sf.values())}, "
      f"the empty C++ program {sum(sx.values())}.\n")
print("| system call | Framsel | empty C++ with libjpeg | floor |")
print("|---|---:|---:|---:|")
for k in sorted(sc, key=lambda k: -sc[k]):
    print(f"| {k} | {sc[k]} | {sx.get(k, 0)} | {sf.get(k, 0)} |")

# Timeline from strace -ttt: phases of one run (strace slows every call,
# so these are stretched; their shares are what to read).
events = []
for line in open("strace-tt.txt"):
    f = line.split(None, 2)
    if len(f) == 3:
        events.append((float(f[1]), f[2]))
t0 = events[0][0]
def first(pred, after=0.0):
    for t, e in events:
        if t >= after and pred(e):
            return t
    return float("nan")
banner = first(lambda e: e.startswith("write(2"))
libs_done = max(t for t, e in events if e.startswith("mprotect") and t < banner)
opened = first(lambda e: e.startswith("openat") and "in.bmp" in e, banner)
closed = first(lambda e: e.startswith("close(3)"), opened)
out_open = first(lambda e: e.startswith("openat") and ("O_TMPFILE" in e or "clip.bmp" in e), closed)
end = events[-1][0]
writes1 = [e for _, e in events if e.startswith("write(1")]
writes2 = [e for _, e in events if e.startswith("write(2")]
between = [e for t, e in events if opened <= t <= closed]
print(f"\nTimeline of one run under `strace -f -ttt` ({len(events)} calls; strace stretches each "
      f"call, so read the shares):\n")
print("| phase | calls | us | share |")
print("|---|---:|---:|---:|")
span = end - t0
for name, a, b in (("exec to the loader's last mprotect (loading, relocation)", t0, libs_done),
                   ("to the banner's write (C++ and libc start-up, signal set-up)", libs_done, banner),
                   ("to the input's open", banner, opened),
                   ("reading the header and the window, to the input's close", opened, closed),
                   ("to the output's open", closed, out_open),
                   ("writing the clip, naming it, to exit", out_open, end)):
    n = sum(1 for t, _ in events if a < t <= b)
    print(f"| {name} | {n} | {(b - a) * 1e6:.0f} | {(b - a) / span * 100:.0f} % |")
print(f"\nWhile the input is open: {sum(1 for e in between if e.startswith('pread64'))} pread64, "
      f"{sum(1 for e in between if e.startswith('read('))} read, "
      f"{sum(1 for e in between if e.startswith('lseek'))} lseek, "
      f"{sum(1 for e in between if e.startswith('write(1'))} progress writes to standard output "
      f"(the floor: one pread of the header, one of the window).")
out = open("stdout-file.txt", "rb").read()
err = open("stderr-file.txt", "rb").read()
print(f"\nOutput: {len(writes2)} write(s) to standard error ({len(err)} bytes: the banner), "
      f"{len(writes1)} write(s) to standard output ({len(out)} bytes of progress and the Done "
      f"line, {out.count(b'%')} progress texts).\n")
print("Page faults and peak memory (GNU time):\n")
print("| program | minor faults | peak KiB |")
print("|---|---:|---:|")
for line in open("faults.txt"):
    f = line.split()
    if len(f) == 3 and f[1].isdigit():
        print(f"| {f[0]} | {f[1]} | {f[2]} |")
perf = {}
for line in open("perf.txt"):
    f = line.split()
    if len(f) == 3:
        perf.setdefault(f[0], {}).setdefault(f[1], []).append(float(f[2]))
perf = {k: {e: statistics.median(v) for e, v in d.items()} for k, d in perf.items()}
if perf:
    print("\nCPU time and page faults per run (`perf stat`, medians of 300 runs):\n")
    print("| program | task-clock us | page faults |")
    print("|---|---:|---:|")
    for k, v in perf.items():
        print(f"| {k} | {v.get('task-clock', float('nan')) * 1e3:.0f} | {v.get('page-faults', float('nan')):.0f} |")
print()
print("Shares of Framsel's median run, from the hyperfine medians:\n")
print(f"- process start-up (exec, a static empty program): {st:.0f} us")
print(f"- dynamic loading of libc alone (empty dynamic C less static): {dc - st:.0f} us")
print(f"- loading libstdc++, libjpeg, libm, libgcc_s as well (empty C++ less empty C): {dx - dc:.0f} us, "
      f"of which the C++ runtime alone (libstdc++, libm, libgcc_s) {m['empty, dynamic C++'] - dc:.0f} us "
      f"and libjpeg alone {m['empty, dynamic C with libjpeg'] - dc:.0f} us")
print(f"- Framsel's own work beyond an empty program with the same libraries: {fr - dx:.0f} us "
      f"(the floor's own work beyond the static empty program: {fl - st:.0f} us)")
EOF
rm -f clip.bmp floor.bmp single.json batch.json ld-*.txt strace-*.txt faults.txt perf.txt stdout*.txt stderr*.txt
