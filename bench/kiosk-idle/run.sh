#!/usr/bin/env bash
# Kiosk figures at rest (not a test): velmarScalora on a virtual display with
# the scale service reading a simulated indicator, the fake back office, the
# plate cameras and both video cameras streaming to the live views, no truck.
# Prints the kiosk's CPU use over the idle period (its weight timer asks the
# scale service every 700 ms all along) per thread, and split by what the
# time went to: the live views' pictures, the weight and curtain ticks, the
# window's repaints, the rest; its resident memory, and that of its warm
# office instance.
#
#   bench/kiosk-idle/run.sh [BUILD_DIR]      (default: build)
#   IDLE_SECONDS=60 SETTLE_SECONDS=15 SLICE_SECONDS=10 to change the lengths
#   (the split takes a second IDLE_SECONDS).
#   KIOSK_CPUS=0 runs the kiosk on those cores only.
# Needs Xvfb, xdotool and ImageMagick (see tools/kiosk-demo/kiosk-demo.sh);
# the split needs perf (VELMAR_BENCH=1 scripts/setup.sh installs it) and is
# left out without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="$(realpath "${1:-build}")"
IDLE_SECONDS="${IDLE_SECONDS:-60}"
SLICE_SECONDS="${SLICE_SECONDS:-10}"
SETTLE_SECONDS="${SETTLE_SECONDS:-15}"
DEMO=tools/kiosk-demo/kiosk-demo.sh

eval "$("$DEMO" start "$BUILD")"
trap '"$DEMO" stop' EXIT
KIOSK="$(sed -n 's/^KIOSK_PID=//p' "$KIOSK_DEMO_DIR/env")"
if [ -n "${KIOSK_CPUS:-}" ]; then taskset -a -p -c "$KIOSK_CPUS" "$KIOSK" > /dev/null; fi

status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
# The warm office instance: processes whose command line names the kiosk's
# own office folder.
office_pids() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' ' ' < "$p/cmdline"; } 2>/dev/null | grep -q "$KIOSK_DEMO_DIR/app/Office" && echo "${p#/proc/}"
  done
  return 0
}

# Nanoseconds on a CPU of each thread: "tid name ns" lines.
thread_ns() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' < "$t/comm")" "$(awk '{print $1}' "$t/schedstat")"
  done 2>/dev/null
}

# Start-up, the reload against the back office and the office start settle.
sleep "$SETTLE_SECONDS"
# The period is read in slices: on a shared virtual machine a slice now and
# then costs several times the others for the same work (the host's doing),
# so the median of the slices is printed beside the whole period's figure.
SLICES=$(( IDLE_SECONDS / SLICE_SECONDS ))
[ "$SLICES" -ge 1 ] || SLICES=1
snapshot() { { date +%s.%N; thread_ns "$KIOSK"; } > "$KIOSK_DEMO_DIR/threads$1"; }
snapshot 0
for i in $(seq 1 "$SLICES"); do
  sleep "$(( IDLE_SECONDS / SLICES ))"
  snapshot "$i"
done
python3 - "$KIOSK_DEMO_DIR" "$SLICES" <<'PY' | tee "$KIOSK_DEMO_DIR/total"
import statistics, sys
folder, slices = sys.argv[1], int(sys.argv[2])
def read(i):
    lines = open(f"{folder}/threads{i}").read().split("\n")
    out = {}
    for line in lines[1:]:
        if line.strip():
            tid, name, ns = line.split()
            out[tid] = (name, int(ns))
    return float(lines[0]), out
snaps = [read(i) for i in range(slices + 1)]
def used(a, b):
    per = {}
    for tid, (name, ns) in b[1].items():
        per[name] = per.get(name, 0) + ns - a[1].get(tid, (name, 0))[1]
    return per, b[0] - a[0]
def share(per, seconds):
    return 100 * sum(per.values()) / 1e9 / seconds
per, seconds = used(snaps[0], snaps[-1])
whole = share(per, seconds)
parts = [share(*used(snaps[i], snaps[i + 1])) for i in range(slices)]
median = statistics.median(parts)
print(f"velmarScalora idle CPU over {seconds:.1f} s: {sum(per.values()) / 1e9:.2f} s of CPU "
      f"({whole:.3f}% of one core)")
print("  in slices of {:.0f} s: {} (median {:.3f}%)".format(
    seconds / slices, " ".join(f"{p:.2f}%" for p in parts), median))
print(f"  target (under 1% of one core with both live views on): "
      f"{'met' if median < 1 else 'NOT met'} by the median of the slices, "
      f"{'met' if whole < 1 else 'NOT met'} by the whole period")
for name, ns in sorted(per.items(), key=lambda kv: -kv[1]):
    if ns > 0:
        print(f"  thread {name:<16} {100 * ns / 1e9 / seconds:7.3f}% of one core")
PY
# The split comes from a second stretch of the same length with perf
# sampling the stacks (its own cost stays out of the figure above); each
# part's share of the samples is its share of that figure.
if command -v perf > /dev/null; then
  PERF_DATA="$KIOSK_DEMO_DIR/idle.perf"
  # Stacks unwound from a copy of each sample's stack: the Qt libraries carry
  # no frame pointers.
  perf record -q -F 499 --call-graph dwarf,32768 -p "$KIOSK" -o "$PERF_DATA" \
    -- sleep "$IDLE_SECONDS" > "$KIOSK_DEMO_DIR/perf.out" 2>&1 || cat "$KIOSK_DEMO_DIR/perf.out" >&2
  perf script -i "$PERF_DATA" -F comm,tid,ip,sym > "$KIOSK_DEMO_DIR/stacks" 2> /dev/null
  python3 - "$KIOSK_DEMO_DIR/stacks" "$(sed -n 's/^velmarScalora idle CPU.* (\([0-9.]*\)% of one core)$/\1/p' "$KIOSK_DEMO_DIR/total")" <<'PY'
import re, sys
share = float(sys.argv[2])
# Qt's own thread pool works here only for the painter's pictures (converting
# and scaling them), should a change bring that back to it.
# The window's repaints and their way to the display are counted apart: at
# rest nearly all of them are the live views' (the weight and time change
# rarely).
parts = [
    ("live views: their pictures", re.compile(
        r"^Thread \(pooled\)|VideoView|DllPlayer|NetSDK|HDCameraControl|VideoPanel|videowire")),
    ("weight and curtain ticks", re.compile(
        r"weightTimerTimer|rasterTimerTimer|ReadCurtains|cameraTimerTimer|TimerKind|ScaleService|Tick\b")),
    ("window repaints, display", re.compile(
        r"QWidgetRepaintManager|QBackingStore|QXcbBackingStore|QWidgetPrivate::drawWidget|xcb_")),
]
counts = {name: 0 for name, _ in parts}
counts["the rest"] = 0
samples = 0
stack = []
def close():
    global samples
    if not stack:
        return
    samples += 1
    text = "\n".join(stack)
    for name, pattern in parts:
        if pattern.search(text):
            counts[name] += 1
            break
    else:
        counts["the rest"] += 1
    stack.clear()
for line in open(sys.argv[1], errors="replace"):
    if line.strip():
        stack.append(line.strip())
    else:
        close()
close()
print(f"split of the idle CPU ({samples} samples of its stacks):")
for name, n in counts.items():
    frac = n / samples if samples else 0
    print(f"  {name:<28} {share * frac:7.3f}% of one core ({100 * frac:.0f}% of the samples)")
PY
else
  echo "split of the idle CPU: perf is missing"
fi
echo "velmarScalora resident memory: $(status_kb "$KIOSK" VmRSS) kB (peak $(status_kb "$KIOSK" VmHWM) kB), $(status_kb "$KIOSK" Threads) threads"
total=0
for p in $(office_pids); do
  kb="$(status_kb "$p" VmRSS 2>/dev/null || true)"
  total=$((total + ${kb:-0}))
done
echo "warm office instance resident memory: ${total} kB"
