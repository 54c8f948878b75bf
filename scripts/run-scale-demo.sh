#!/usr/bin/env bash
# The scale service on its own: set-up and build, then velmarComm against a
# simulated weighing indicator on a pseudo-terminal, asked with curl the way
# the kiosk asks it (POST with an empty form). Everything listens on 127.0.0.1
# and runs in a temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

BIN="$(realpath "${BUILD_DIR:-build}")/bin"
WORK="$(mktemp -d /tmp/velmar-demo-XXXXXX)"
SIM_PID="" COMM_PID=""
cleanup() {
  set +e
  exec 3>&- 2>/dev/null
  for p in $COMM_PID $SIM_PID; do kill "$p" 2>/dev/null; done
  for p in $COMM_PID $SIM_PID; do wait "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# The service's port, on loopback: 44444 unless something else holds it.
port_taken() { (exec 9<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
PORT=44444
while port_taken "$PORT"; do PORT=$((20000 + RANDOM % 30000)); done
URL="http://127.0.0.1:$PORT"

echo "== simulated indicator: layout 2 (18-byte status frames), 12340 kg, device $WORK/ttyIND"
mkfifo "$WORK/sim.in"
"$BIN/velmar-indicator-sim" --link "$WORK/ttyIND" --layout 2 --weight 12340 < "$WORK/sim.in" > "$WORK/sim.out" 2>&1 &
SIM_PID=$!
exec 3> "$WORK/sim.in"
for _ in $(seq 50); do [ -e "$WORK/ttyIND" ] && break; sleep 0.1; done
sim() { echo "$1" >&3; sleep 0.2; echo "   indicator: $1"; }

cat > "$WORK/config.ini" <<INI
[COM]
CommPort=$WORK/ttyIND
CommRate=9600
CommFlag=2
CommReadByte=18
CommUnit=t
UnitRate=1000
INI
echo "== config.ini"
sed 's/^/   /' "$WORK/config.ini"

echo "== velmarComm on $URL (working folder $WORK)"
(cd "$WORK" && VELMAR_COMM_PORT="$PORT" exec "$BIN/velmarComm" > "$WORK/console.txt" 2> "$WORK/console-log.txt") &
COMM_PID=$!
for _ in $(seq 50); do curl -sf -X POST "$URL/getdemo" -o /dev/null && break; sleep 0.1; done
sleep 1

ask() {
  printf '   %-10s ' "$1"
  curl -s -X POST -H 'Content-Type: application/x-www-form-urlencoded' --data '' "$URL$1"
  echo
}
echo "== readings, a second apart"
for _ in 1 2 3; do ask /getcomm; sleep 1; done
sim "status 28"
sim "weight 25360"
sleep 1
ask /getcomm
sim "status 20"
sleep 1
ask /getcomm
echo "== the indicator is pulled out"
sim hangup
sleep 1
ask /getcomm
ask /getcomm
echo "== and plugged in again: the next request starts a new reader"
sim plug
ask /getcomm
sleep 1.5
ask /getcomm
echo "== the other routes"
ask /getcomm2
ask /getcomm3
ask /getdemo
echo "== console of velmarComm"
sed 's/^/   /' "$WORK/console.txt"
echo "== console log of velmarComm"
sed 's/^/   /' "$WORK/console-log.txt"
echo "== $(ls "$WORK"/Log/goError*.txt | xargs -n1 basename)"
sed 's/^/   /' "$WORK"/Log/goError*.txt
echo "== stopping"
