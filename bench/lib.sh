# Shared by the bench scripts: the test picture and the timing of a command.

# make_photo_ppm OUT [WIDTH HEIGHT]: a photo-like picture (smooth gradients
# with fine noise) as a binary PPM, made by ImageMagick.
make_photo_ppm() {
  out=$1; w=${2:-8000}; h=${3:-6000}
  if [ ! -f "$out" ]; then
    convert -size "${w}x${h}" -seed 7 plasma:fractal -attenuate 0.3 +noise Gaussian \
      -depth 8 "ppm:$out"
  fi
}

# time_command NAME INPUT CMD...: runs CMD five times, prints the median wall
# time and the input's throughput.
time_command() {
  name=$1; input=$2; shift 2
  bytes=$(stat -c %s "$input")
  ms=$(python3 - "$@" <<'PY'
import subprocess, sys, time
times = []
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print("%.1f" % times[len(times) // 2])
PY
)
  python3 -c "import sys; ms=float(sys.argv[2]); print('%s: %s ms, %.0f MB/s' % (sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1e6 / (ms / 1e3)))" "$name" "$ms" "$bytes"
}

# bench_init "$@": the binary ($1, default the release build), the work
# folder ($2, default bench/out) and the phase timer beside the binary.
bench_init() {
  bin=${1:-$here/../build/default/Framsel}
  work=${2:-$here/out}
  phases=$(dirname "$bin")/framsel_phases
  mkdir -p "$work"
}

# run_phases LABEL INPUT OUTPUT: load, region copy and save timed apart.
run_phases() {
  if [ -x "$phases" ]; then
    "$phases" "$2" "$3" 4000 3000 5 2>&1 >/dev/null | sed "s/^/$1 /"
  fi
}
