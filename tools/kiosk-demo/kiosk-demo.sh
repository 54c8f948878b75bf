#!/usr/bin/env bash
# The real kiosk program on simulated hardware (indicator and scale service,
# plate cameras, video cameras, printer), in a virtual X display, for
# demos and for looking at the window: everything in one temporary folder,
# every peer on 127.0.0.1.
#
#   eval "$(tools/kiosk-demo/kiosk-demo.sh start [BUILD_DIR])"   # sets KIOSK_DEMO_DIR
#   tools/kiosk-demo/kiosk-demo.sh weight 30500      # the indicator reads 30500 kg
#   tools/kiosk-demo/kiosk-demo.sh plate 3 闽A12345  # camera 3 (left) or 13 (right) reads a plate
#   tools/kiosk-demo/kiosk-demo.sh press BtnWeight   # a click on the control with that name
#   tools/kiosk-demo/kiosk-demo.sh key ctrl+p        # keys, as xdotool names them
#   tools/kiosk-demo/kiosk-demo.sh type 4321         # typed into whatever has the focus
#   tools/kiosk-demo/kiosk-demo.sh click X Y         # a click at a screen position
#   tools/kiosk-demo/kiosk-demo.sh shot FILE.png     # the whole screen
#   tools/kiosk-demo/kiosk-demo.sh log               # the kiosk's logs so far
#   tools/kiosk-demo/kiosk-demo.sh tickets           # the printed tickets (PDF files)
#   tools/kiosk-demo/kiosk-demo.sh stop              # ends everything, removes the folder
#
# The back office is velmar-fake-backoffice seeded with seed.json beside this
# script: device DEMO-DEVICE (weighbridge A01), user Admin, operator password
# 4321 (what the password pads take). Journals of the back office and the
# cameras are in the folder. The site links no partner system (setting
# arriveType "0"), so a plain second weighing needs no password.
# Needs Xvfb, xdotool and ImageMagick's import.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
SRC="$(cd "$HERE/../.." && pwd)"
SIZE="${KIOSK_DEMO_SIZE:-1920x1080}"

die() { echo "kiosk-demo: $*" >&2; exit 2; }
need_dir() { [ -n "${KIOSK_DEMO_DIR:-}" ] && [ -d "$KIOSK_DEMO_DIR" ] || die "run start first (KIOSK_DEMO_DIR)"; }
env_of() { sed -n "s/^$1=//p" "$KIOSK_DEMO_DIR/env"; }
wait_for() {  # seconds, command...: polls until the command succeeds
  local limit=$(( $1 * 10 )); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# A child that lives on after this script: its pid is kept for stop.
keep() { echo "$1" >> "$W/pids"; }
# One left click at X Y. "mousemove --sync" waits for the pointer's motion
# event, which never comes when the pointer rests there already (a second
# press of the same button): then the click goes at once.
click_at() {
  local at
  at="$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | tr '\n' ' ')"
  if [ "$at" = "$1 $2 " ]; then
    xdotool click 1
  else
    xdotool mousemove --sync "$1" "$2" click 1
  fi
}

start() {
  local build bin
  build="$(realpath "${1:-$SRC/build}")"
  bin="$build/bin"
  for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || die "$tool is missing"; done
  [ -x "$bin/velmarScalora" ] || die "no $bin/velmarScalora: build first"
  W="$(mktemp -d /tmp/velmar-kiosk-demo-XXXXXX)"
  mkdir -p "$W/app/bin" "$W/machine" "$W/tmp" "$W/comm"
  chmod 700 "$W/tmp"
  : > "$W/pids"

  # The display: Xvfb picks a free number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 "${SIZE}x24" -nolisten tcp 3> "$W/display" > "$W/xvfb.log" 2>&1 &
  keep $!
  wait_for 10 test -s "$W/display" || die "Xvfb did not start"
  local display=":$(head -1 "$W/display")"

  # The back office.
  "$bin/velmar-fake-backoffice" --port 0 --seed "$HERE/seed.json" \
    --journal "$W/backoffice.jsonl" > "$W/backoffice.out" 2>&1 &
  keep $!
  wait_for 10 grep -q "listening on" "$W/backoffice.out" || die "the back office did not start"
  local url
  url="$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$W/backoffice.out" | head -1)"

  # The indicator on a pseudo-terminal, and the scale service reading it.
  mkfifo "$W/indicator.in"
  "$bin/velmar-indicator-sim" --link "$W/ttyIND" --layout 0 --weight 0 < "$W/indicator.in" \
    > "$W/indicator.out" 2>&1 &
  keep $!
  # A writer that never ends keeps the simulator reading the commands.
  (exec sleep infinity > "$W/indicator.in") &
  keep $!
  wait_for 10 test -e "$W/ttyIND" || die "the indicator did not start"
  printf '[COM]\nCommPort=%s\nCommRate=9600\nCommFlag=0\n' "$W/ttyIND" > "$W/comm/config.ini"
  (cd "$W/comm" && VELMAR_COMM_PORT=0 exec "$bin/velmarComm" > out.txt 2> err.txt) &
  keep $!
  wait_for 10 grep -q "listening on" "$W/comm/out.txt" || die "velmarComm did not start"
  local comm
  comm="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$W/comm/out.txt")"

  # The plate cameras 127.0.0.3 (id 3) and 127.0.0.13 (id 13).
  mkfifo "$W/cameras.in"
  "$bin/velmar-plate-camera-sim" --port 0 --journal "$W/cameras.jsonl" < "$W/cameras.in" \
    > "$W/cameras.out" 2>&1 &
  keep $!
  (exec sleep infinity > "$W/cameras.in") &
  keep $!
  wait_for 10 grep -q "^listening" "$W/cameras.out" || die "the camera simulator did not start"
  local cameras
  cameras="$(awk '/^listening/ {print $2; exit}' "$W/cameras.out")"

  # The head and body video cameras, with the kiosk's default camera login.
  local video=()
  for n in 1 2; do
    mkfifo "$W/video$n.in"
    "$bin/velmar-video-camera-sim" --address "127.0.0.2$n" --port 0 --stream-port 0 \
      --size 640x360 --fps 5 < "$W/video$n.in" > "$W/video$n.out" 2>&1 &
    keep $!
    (exec sleep infinity > "$W/video$n.in") &
    keep $!
    wait_for 10 grep -q "^listening" "$W/video$n.out" || die "video camera $n did not start"
    video+=("$(awk '/^listening/ {print $3, $4; exit}' "$W/video$n.out")")
  done
  read -r login1 stream1 <<< "${video[0]}"
  read -r login2 stream2 <<< "${video[1]}"
  printf '[CAMERA]\nIP=127.0.0.21\nTheadPort=%s\nCameraPort=%s\nIP2=127.0.0.22\nTheadPort2=%s\nCameraPort2=%s\n' \
    "$login1" "$stream1" "$login2" "$stream2" > "$W/app/HDCamera.ini"

  # Ticket templates, and a printer that keeps each ticket's PDF in printed/
  # (an lp found first on the kiosk's PATH).
  cp -r "$bin/Excel" "$W/app/Excel"
  mkdir -p "$W/fakebin" "$W/printed"
  cat > "$W/fakebin/lp" <<LP
#!/bin/sh
# lp [-d PRINTER] -n 1 [-t TITLE] FILE: the file is kept, the title is logged.
for last; do :; done
n=\$(ls "$W/printed" | grep -c "\\.pdf\$")
cp "\$last" "$W/printed/ticket-\$((n + 1)).pdf" && echo "\$*" >> "$W/printed/lp.log"
LP
  chmod +x "$W/fakebin/lp"

  # The kiosk's own settings: device, back office, cameras, weight service.
  local ini="$W/app/bin/FormLayout.ini"
  {
    printf '[FRMMAIN_SCALORA]\n'
    printf 'MACHINECODE=DEMO-DEVICE\nSC_PLATFORMURL=%s\nSC_LOGINUSER=Admin\nSC_LOGINPWD=demo-password\n' "$url"
    printf 'LEFTIP=127.0.0.3\nRIGHTIP=127.0.0.13\nWEIGHTIP=http://127.0.0.1:%s/getcomm\n' "$comm"
    printf 'MIDIP=127.0.0.21\nMIDIP2=127.0.0.22\n'
    printf 'RASTERIPENABLE=0\nLOGDEBUG=1\n'
  } > "$ini"

  DISPLAY="$display" VELMAR_APP_DIR="$W/app" VELMAR_MACHINE_DIR="$W/machine" \
    VELMAR_PLATE_CAMERA_PORT="$cameras" TMPDIR="$W/tmp" XDG_RUNTIME_DIR="$W/tmp" \
    PATH="$W/fakebin:$PATH" QT_QPA_PLATFORM=xcb "$bin/velmarScalora" > "$W/kiosk.out" 2>&1 &
  local kiosk=$!
  keep $kiosk
  {
    echo "DISPLAY=$display"
    echo "KIOSK_PID=$kiosk"
    echo "BIN=$bin"
    echo "BACKOFFICE=$url"
    echo "COMM_PORT=$comm"
  } > "$W/env"
  "$bin/velmar-devtool" window-map --size "$SIZE" > "$W/window-map" 2>/dev/null
  # The window is up once the X server knows it.
  wait_for 30 env DISPLAY="$display" xdotool search --name "自助称重系统" > /dev/null ||
    die "the kiosk window did not appear (see $W/kiosk.out)"
  echo "export KIOSK_DEMO_DIR=$W"
}

cmd="${1:-}"
[ -n "$cmd" ] || die "start | weight KG | plate CAM PLATE [COLOUR] | press NAME | key KEYS | type TEXT | click X Y | shot FILE | log | stop"
shift
case "$cmd" in
  start) start "$@" ;;
  weight)
    need_dir; [ $# -eq 1 ] || die "weight KG"
    # The indicator shows kilograms, as the scale service answers them.
    printf 'weight %s\n' "$1" > "$KIOSK_DEMO_DIR/indicator.in" ;;
  plate)
    need_dir; [ $# -ge 2 ] || die "plate CAM PLATE [COLOUR]"
    case "$1" in 3) ip=127.0.0.3 ;; 13) ip=127.0.0.13 ;; *) die "camera 3 or 13" ;; esac
    printf 'plate %s %s %s\n' "$ip" "$2" "${3:-蓝色}" > "$KIOSK_DEMO_DIR/cameras.in" ;;
  press)
    need_dir; [ $# -eq 1 ] || die "press NAME"
    read -r x y < <(awk -v n="$1" '$1 == n {print $2, $3; exit}' "$KIOSK_DEMO_DIR/window-map") || true
    [ -n "${x:-}" ] || die "no control $1"
    DISPLAY="$(env_of DISPLAY)" click_at "$x" "$y" ;;
  click)
    need_dir; [ $# -eq 2 ] || die "click X Y"
    DISPLAY="$(env_of DISPLAY)" click_at "$1" "$2" ;;
  key)
    need_dir; [ $# -ge 1 ] || die "key KEYS"
    DISPLAY="$(env_of DISPLAY)" xdotool key --delay 50 "$@" ;;
  type)
    need_dir; [ $# -eq 1 ] || die "type TEXT"
    DISPLAY="$(env_of DISPLAY)" xdotool type --delay 50 "$1" ;;
  shot)
    need_dir; [ $# -eq 1 ] || die "shot FILE"
    import -display "$(env_of DISPLAY)" -window root "$1" ;;
  log)
    need_dir; find "$KIOSK_DEMO_DIR/app/Log" -type f -name "*.txt" -print -exec cat {} \; 2>/dev/null ;;
  tickets)
    need_dir; ls "$KIOSK_DEMO_DIR"/printed/*.pdf 2>/dev/null || true ;;
  stop)
    need_dir
    kiosk="$(env_of KIOSK_PID)"
    # The kiosk first, so it can end its office instance; then the rest.
    kill -TERM "$kiosk" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$kiosk" 2>/dev/null || break; sleep 0.1; done
    tac "$KIOSK_DEMO_DIR/pids" | while read -r p; do kill -TERM "$p" 2>/dev/null || true; done
    sleep 0.3
    rm -rf "$KIOSK_DEMO_DIR" ;;
  *) die "unknown command $cmd" ;;
esac
