#!/usr/bin/env bash
# The main job: the whole lane, simulated. Set-up and build, then the kiosk
# velmarScalora on a virtual screen beside the fake back office, the scale
# service on a simulated indicator, the plate and video camera simulators and
# a printer that keeps each ticket's PDF (tools/kiosk-demo), all on loopback
# and in a temporary folder. One truck is driven through: read at the entry
# camera, barrier and greeting, onto the scale, the weigh button, first
# weighing and ticket, off the scale; then its second visit with the second
# weighing and ticket. Screenshots of each stage and the tickets are kept in
# the output folder (VELMAR_DEMO_OUT, default build/demo).
# The scale service alone: scripts/run-scale-demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

BUILD="$(realpath "${BUILD_DIR:-build}")"
OUT="$(realpath -m "${VELMAR_DEMO_OUT:-$BUILD/demo}")"
DEMO=tools/kiosk-demo/kiosk-demo.sh
rm -rf "$OUT"
mkdir -p "$OUT/screens" "$OUT/tickets"

eval "$("$DEMO" start "$BUILD")"
trap '"$DEMO" stop' EXIT
ENV_OF() { sed -n "s/^$1=//p" "$KIOSK_DEMO_DIR/env"; }

step() { echo "== $*"; }
wait_for() {  # seconds, command...: polls until the command succeeds
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do "$@" 2> /dev/null && return 0; sleep 0.1; done
  echo "run-demo: gave up waiting for: $*" >&2
  stuck
}
# Shows where the lane stands when an expected step did not happen.
stuck() {
  shot 99-stuck
  echo "   the kiosk's newest log lines:"
  "$DEMO" log | tail -30 | sed 's/^/      /'
  exit 1
}
shot() {
  "$DEMO" shot "$OUT/screens/$1.png"
  echo "   screenshot $OUT/screens/$1.png"
}
lines() { grep -c "$2" "$1" 2> /dev/null || true; }
more_lines() { [ "$(lines "$1" "$2")" -gt "$3" ]; }
tickets() { find "$KIOSK_DEMO_DIR/printed" -name '*.pdf' | wc -l; }
more_tickets() { [ "$(tickets)" -gt "$1" ]; }

step "kiosk started on $(ENV_OF DISPLAY), back office $(ENV_OF BACKOFFICE)"
# Started: the settings came from the back office and both plate cameras
# are connected.
wait_for 60 more_lines "$KIOSK_DEMO_DIR/backoffice.jsonl" "getBaseConfig" 0
wait_for 30 more_lines "$KIOSK_DEMO_DIR/cameras.jsonl" '"connect"' 1
sleep 3
shot 01-started

# One visit: read at the entry camera, onto the scale, weighed, off again.
visit() {
  local n=$1 kg=$2 gates printed
  step "visit $n: $PLATE at the entry camera"
  gates=$(lines "$KIOSK_DEMO_DIR/cameras.jsonl" '"gate"')
  "$DEMO" plate 3 "$PLATE"
  wait_for 10 more_lines "$KIOSK_DEMO_DIR/cameras.jsonl" '"gate"' "$gates"
  echo "   the barrier opened"
  sleep 1
  shot "${n}1-plate-read"
  step "visit $n: on the scale, $kg kg"
  "$DEMO" weight "$kg"
  sleep 4
  shot "${n}2-on-scale"
  step "visit $n: the driver presses 称重"
  printed=$(tickets)
  "$DEMO" press BtnWeight
  wait_for 120 more_tickets "$printed"
  echo "   ticket printed"
  sleep 2
  shot "${n}3-weighed"
  step "visit $n: off the scale"
  "$DEMO" weight 0
  sleep 4
  shot "${n}4-left"
}
PLATE=闽A12345
visit 1 30500
visit 2 12250

step "what the back office received"
python3 - "$KIOSK_DEMO_DIR/backoffice.jsonl" << 'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    if r.get("path", "").endswith(("saveBaseWeight", "updateBaseWeight")):
        print("   " + r["path"] + " " + r.get("body", ""))
PY
step "the tickets"
cp "$KIOSK_DEMO_DIR"/printed/*.pdf "$OUT/tickets/"
for f in "$OUT"/tickets/*.pdf; do
  echo "   $f"
  pdftotext -layout "$f" - | grep -v '^\s*$' | sed 's/^/      /' | head -20
done
step "done"
echo "   screenshots: $OUT/screens"
echo "   tickets:     $OUT/tickets"
