#!/usr/bin/env bash
# Kiosk figures at rest (not a test): velmarScalora on a virtual display with
# the scale service reading a simulated indicator, the fake back office and
# the plate cameras, no truck. Prints the kiosk's CPU use over the idle
# period (its weight timer asks the scale service every 700 ms all along),
# its resident memory, and that of its warm office instance.
#
#   bench/kiosk-idle/run.sh [BUILD_DIR]      (default: build)
#   IDLE_SECONDS=60 SETTLE_SECONDS=15 to change the lengths.
# Needs Xvfb, xdotool and ImageMagick (see tools/kiosk-demo/kiosk-demo.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="$(realpath "${1:-build}")"
IDLE_SECONDS="${IDLE_SECONDS:-60}"
SETTLE_SECONDS="${SETTLE_SECONDS:-15}"
DEMO=tools/kiosk-demo/kiosk-demo.sh

eval "$("$DEMO" start "$BUILD")"
trap '"$DEMO" stop' EXIT
KIOSK="$(sed -n 's/^KIOSK_PID=//p' "$KIOSK_DEMO_DIR/env")"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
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

# Start-up, the reload against the back office and the office start settle.
sleep "$SETTLE_SECONDS"
HZ="$(getconf CLK_TCK)"
T0="$(cpu_ticks "$KIOSK")"
START="$(date +%s.%N)"
sleep "$IDLE_SECONDS"
T1="$(cpu_ticks "$KIOSK")"
END="$(date +%s.%N)"
awk -v t="$((T1 - T0))" -v hz="$HZ" -v s0="$START" -v s1="$END" \
  'BEGIN { s = s1 - s0; printf "velmarScalora idle CPU over %.1f s: %.2f s of CPU (%.3f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
echo "velmarScalora resident memory: $(status_kb "$KIOSK" VmRSS) kB (peak $(status_kb "$KIOSK" VmHWM) kB), $(status_kb "$KIOSK" Threads) threads"
total=0
for p in $(office_pids); do
  kb="$(status_kb "$p" VmRSS 2>/dev/null || true)"
  total=$((total + ${kb:-0}))
done
echo "warm office instance resident memory: ${total} kB"
