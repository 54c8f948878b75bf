#!/usr/bin/env bash
# Scale-service figures (not a test): POST /getcomm under 64 keep-alive
# connections for 10 s beside nginx answering the same reply, the service's
# resident memory, and its CPU use over 60 s with three silent ports.
#
#   bench/scale-service/run.sh [BUILD_DIR]      (default: build)
# Needs wrk and nginx. Everything listens on 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN="$(realpath "${1:-build}")/bin"
IDLE_SECONDS="${IDLE_SECONDS:-60}"
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench: $tool is missing" >&2; exit 2; }
done
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

WORK="$(mktemp -d /tmp/velmar-bench-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -f "$WORK/nginx/nginx.pid" ] && kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null || true
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    (exec 9<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_sim() {  # name, extra args...
  local name="$1"; shift
  "$BIN/velmar-indicator-sim" --link "$WORK/$name" "$@" < /dev/null > "$WORK/$name.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$WORK/$name" ] && return; sleep 0.1; done
  echo "bench: simulator $name did not start" >&2; exit 1
}

start_service() {  # folder, port
  (cd "$1" && VELMAR_COMM_PORT="$2" exec "$BIN/velmarComm" > out.txt 2> err.txt) &
  SERVICE_PID=$!
  pids+=($SERVICE_PID)
  for _ in $(seq 50); do curl -sf -X POST "http://127.0.0.1:$2/getdemo" >/dev/null && return; sleep 0.1; done
  echo "bench: velmarComm did not start" >&2; exit 1
}

wrk_figures() {  # label, url -> "label  req/s  p50  p99"
  local out
  out="$(wrk -t4 -c64 -d10s --latency -s "$WORK/post.lua" "$2")"
  local rps p50 p99
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p50="$(awk '$1 == "50%" {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  printf '%-12s %12s %10s %10s\n' "$1" "$rps" "$p50" "$p99"
  echo "$rps" > "$WORK/rps-$1"
}

cat > "$WORK/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = ""
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["Content-Length"] = "0"
LUA

# 1. Throughput and latency beside nginx.
start_sim ttyIND --layout 0 --weight 12.34
mkdir -p "$WORK/svc"
printf '[COM]\nCommPort=%s\nCommRate=9600\nCommFlag=0\nCommUnit=t\n' "$WORK/ttyIND" > "$WORK/svc/config.ini"
PORT="$(free_port)"
start_service "$WORK/svc" "$PORT"
for _ in $(seq 50); do
  REPLY="$(curl -s -X POST "http://127.0.0.1:$PORT/getcomm")"
  grep -q '"12.34"' <<<"$REPLY" && break
  sleep 0.1
done
RSS_IDLE="$(rss_kb "$SERVICE_PID")"

NPORT="$(free_port)"
mkdir -p "$WORK/nginx"
ESCAPED="$(sed "s/'/\\\\'/g" <<<"$REPLY")"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$NPORT;
    location = /getcomm {
      default_type application/json;
      add_header Access-Control-Allow-Origin "*";
      add_header Access-Control-Allow-Headers "Content-Type";
      return 200 '$ESCAPED';
    }
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log"
sleep 0.5

echo "reply: $REPLY"
echo "POST /getcomm, 64 keep-alive connections, 10 s (wrk -t4 -c64 --latency)"
printf '%-12s %12s %10s %10s\n' server "req/s" p50 p99
wrk_figures velmarComm "http://127.0.0.1:$PORT/getcomm"
wrk_figures nginx "http://127.0.0.1:$NPORT/getcomm"
awk -v a="$(cat "$WORK/rps-velmarComm")" -v b="$(cat "$WORK/rps-nginx")" \
  'BEGIN { printf "velmarComm / nginx: %.2fx\n", a / b }'
RSS_LOADED="$(rss_kb "$SERVICE_PID")"
echo "velmarComm resident memory: ${RSS_IDLE} kB idle with one port, ${RSS_LOADED} kB after the load"
kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null || true
kill "$SERVICE_PID"; wait "$SERVICE_PID" 2>/dev/null || true

# 2. CPU with three configured ports whose devices send nothing.
start_sim ttyA --silent
start_sim ttyB --silent
start_sim ttyC --silent
mkdir -p "$WORK/idle"
{
  printf '[COM]\nCommPort=%s\nCommRate=9600\nCommFlag=0\n' "$WORK/ttyA"
  printf '[COM2]\nCommPort=%s\nCommRate=9600\nCommByteSize=8\ncommStopBits=1\nCommReadByte=128\nCommFlag=0\n' "$WORK/ttyB"
  printf '[COM3]\nCommPort=%s\nCommRate=9600\nCommByteSize=8\ncommStopBits=1\nCommReadByte=8\nCommFlag=3\n' "$WORK/ttyC"
} > "$WORK/idle/config.ini"
IPORT="$(free_port)"
start_service "$WORK/idle" "$IPORT"
sleep 1
HZ="$(getconf CLK_TCK)"
T0="$(cpu_ticks "$SERVICE_PID")"
sleep "$IDLE_SECONDS"
T1="$(cpu_ticks "$SERVICE_PID")"
awk -v t="$((T1 - T0))" -v hz="$HZ" -v s="$IDLE_SECONDS" \
  'BEGIN { printf "idle CPU, three silent ports, %d s: %.2f s of CPU (%.3f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
echo "velmarComm resident memory with three ports: $(rss_kb "$SERVICE_PID") kB"
