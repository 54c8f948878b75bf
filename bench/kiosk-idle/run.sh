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
#   IDLE_SECONDS=60 SETTLE_SECONDS=15 to change the lengths (the split takes
#   a second IDLE_SECONDS).
#   KIOSK_CPUS=0 runs the kiosk on those cores only.
# Needs Xvfb, xdotool and ImageMagick (see tools/kiosk-demo/kiosk-demo.sh);
# the split needs perf (VELMAR_BENCH=1 scripts/setup.sh installs it) and is
# left out without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="$(realpath "${1:-build}")"
IDLE_SECONDS="${IDLE_SECONDS:-60}"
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
thread_ns "$KIOSK" > "$KIOSK_DEMO_DIR/threads0"
START="$(date +%s.%N)"
sleep "$IDLE_SECONDS"
thread_ns "$KIOSK" > "$KIOSK_DEMO_DIR/threads1"
END="$(date +%s.%N)"
python3 - "$KIOSK_DEMO_DIR/threads0" "$KIOSK_DEMO_DIR/threads1" "$START" "$END" <<'PY' | tee "$KIOSK_DEMO_DIR/total"
import sys
def read(path):
    out = {}
    for line in open(path):
        tid, name, ns = line.split()
        out[tid] = (name, int(ns))
    return out
a, b = read(sys.argv[1]), read(sys.argv[2])
seconds = float(sys.argv[4]) - float(sys.argv[3])
per = {}
for tid, (name, ns) in b.items():
    per[name] = per.get(name, 0) + ns - a.get(tid, (name, 0))[1]
total = sum(per.values())
share = 100 * total / 1e9 / seconds
print(f"velmarScalora idle CPU over {seconds:.1f} s: {total / 1e9:.2f} s of CPU "
      f"({share:.3f}% of one core)")
print(f"  target (under 1% of one core with both live views on): {'met' if share < 1 else 'NOT met'}")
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
# Qt's own thread pool only converts and scales pictures for the painter here.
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
