#!/usr/bin/env bash
# Scale-service figures (not a test): POST /getcomm at 1, 64 and 512
# keep-alive connections beside nginx answering the same reply, interleaved
# over several rounds, with each server's CPU time per request; one client's
# latency while 1,000 idle connections are open; the service's resident
# memory; its CPU use with three silent ports.
#
#   bench/scale-service/run.sh [BUILD_DIR]      (default: build)
#   ROUNDS=3 SECONDS_PER_RUN=5 IDLE_SECONDS=20 to change the lengths.
#   SERVER_CPUS=0 CLIENT_CPUS=1 pin the servers (the service, nginx, the
#   simulator) and the clients (wrk, curl, python) to those cores, the same
#   for both servers; unset, they run where the system puts them.
#   NGINX_WORKERS=2; WRK_THREADS: one per core of CLIENT_CPUS, else 2 (at
#   most one per connection).
# Needs wrk, nginx, curl and python3 (VELMAR_BENCH=1 scripts/setup.sh
# installs them). Everything listens on 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN="$(realpath "${1:-build}")/bin"
ROUNDS="${ROUNDS:-3}"
SECONDS_PER_RUN="${SECONDS_PER_RUN:-5}"
IDLE_SECONDS="${IDLE_SECONDS:-20}"
NGINX_WORKERS="${NGINX_WORKERS:-2}"
SERVER_ON=()
CLIENT_ON=()
[ -n "${SERVER_CPUS:-}" ] && SERVER_ON=(taskset -c "$SERVER_CPUS")
[ -n "${CLIENT_CPUS:-}" ] && CLIENT_ON=(taskset -c "$CLIENT_CPUS")
# One wrk thread per core it may use: two threads on one core would take
# turns, and each would count the other's turn as the servers' latency.
if [ -z "${WRK_THREADS:-}" ]; then
  WRK_THREADS=2
  [ -n "${CLIENT_CPUS:-}" ] && WRK_THREADS="$("${CLIENT_ON[@]}" nproc)"
fi
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench: $tool is missing" >&2; exit 2; }
done
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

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

# nginx needs a number in its configuration; the service picks its own.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    (exec 9<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Nanoseconds on a CPU of every thread of the given processes.
cpu_ns() {
  local p total=0 ns
  for p in "$@"; do
    for ns in $(awk '{print $1}' /proc/"$p"/task/*/schedstat 2>/dev/null); do
      total=$((total + ns))
    done
  done
  echo "$total"
}

start_sim() {  # name, extra args...
  local name="$1"; shift
  "${SERVER_ON[@]}" "$BIN/velmar-indicator-sim" --link "$WORK/$name" "$@" < /dev/null > "$WORK/$name.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$WORK/$name" ] && return; sleep 0.1; done
  echo "bench: simulator $name did not start" >&2; exit 1
}

start_service() {  # folder -> SERVICE_PID, SERVICE_PORT
  (cd "$1" && VELMAR_COMM_PORT=0 exec "${SERVER_ON[@]}" "$BIN/velmarComm" > out.txt 2> err.txt) &
  SERVICE_PID=$!
  pids+=($SERVICE_PID)
  for _ in $(seq 50); do
    SERVICE_PORT="$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$1/out.txt" 2>/dev/null)"
    [ -n "$SERVICE_PORT" ] && return
    sleep 0.1
  done
  echo "bench: velmarComm did not start" >&2; exit 1
}

wrk_figures() {  # label, connections, url, server pids... -> appends "label conns req/s p50 p99 cpu-us/req"
  local out c0 c1 label="$1" conns="$2" url="$3" threads=$(( $2 < WRK_THREADS ? $2 : WRK_THREADS ))
  shift 3
  c0="$(cpu_ns "$@")"
  out="$("${CLIENT_ON[@]}" wrk -t"$threads" -c"$conns" -d"${SECONDS_PER_RUN}s" --latency -s "$WORK/post.lua" "$url")"
  c1="$(cpu_ns "$@")"
  printf '%s %s %s %s %s %s\n' "$label" "$conns" \
    "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" \
    "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
    "$(awk -v ns="$((c1 - c0))" '/requests in/ {printf "%.2f", ns / 1000 / $1}' <<<"$out")" \
    >> "$WORK/figures"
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
start_service "$WORK/svc"
PORT="$SERVICE_PORT"
for _ in $(seq 50); do
  REPLY="$("${CLIENT_ON[@]}" curl -s -X POST "http://127.0.0.1:$PORT/getcomm")"
  grep -q '"12.34"' <<<"$REPLY" && break
  sleep 0.1
done
RSS_IDLE="$(rss_kb "$SERVICE_PID")"

NPORT="$(free_port)"
mkdir -p "$WORK/nginx"
ESCAPED="$(sed "s/'/\\\\'/g" <<<"$REPLY")"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes $NGINX_WORKERS;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
worker_rlimit_nofile 8192;
events { worker_connections 4096; }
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
"${SERVER_ON[@]}" "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log"
sleep 0.5
NGINX_PIDS="$(pgrep -d ' ' -P "$(cat "$WORK/nginx/nginx.pid")")"

echo "reply: $REPLY"
echo "cores: servers ${SERVER_CPUS:-any}, clients ${CLIENT_CPUS:-any}; velmarComm threads: $(ls /proc/"$SERVICE_PID"/task | wc -l)," \
  "nginx workers: $NGINX_WORKERS, wrk threads: $WRK_THREADS"
echo "POST /getcomm, keep-alive, ${SECONDS_PER_RUN} s per run, $ROUNDS rounds interleaved (wrk --latency)"
for round in $(seq "$ROUNDS"); do
  for conns in 1 64 512; do
    wrk_figures velmarComm "$conns" "http://127.0.0.1:$PORT/getcomm" "$SERVICE_PID"
    # shellcheck disable=SC2086
    wrk_figures nginx "$conns" "http://127.0.0.1:$NPORT/getcomm" $NGINX_PIDS
  done
done
echo "each run (server, connections, req/s, p50, p99, CPU us per request):"
sed 's/^/  /' "$WORK/figures"
printf '%-12s %6s %12s %10s %10s %12s   (median of the rounds)\n' server conns "req/s" p50 p99 "CPU/req"
python3 - "$WORK/figures" <<'PY'
import statistics, sys
def ms(t):
    if t.endswith("us"):
        return float(t[:-2]) / 1000
    if t.endswith("ms"):
        return float(t[:-2])
    return float(t[:-1]) * 1000
rows = {}
for line in open(sys.argv[1]):
    name, conns, rps, p50, p99, cpu = line.split()
    rows.setdefault((name, int(conns)), []).append((float(rps), ms(p50), ms(p99), float(cpu)))
med = {k: tuple(statistics.median(x[i] for x in v) for i in range(4)) for k, v in rows.items()}
for conns in (1, 64, 512):
    for name in ("velmarComm", "nginx"):
        rps, p50, p99, cpu = med[(name, conns)]
        print(f"{name:<12} {conns:>6} {rps:>12.0f} {p50:>8.3f}ms {p99:>8.3f}ms {cpu:>10.2f}us")
    v, n = med[("velmarComm", conns)], med[("nginx", conns)]
    print(f"{'':<12} {conns:>6} velmarComm / nginx: {v[0] / n[0]:.2f}x req/s, "
          f"{v[3] / n[3]:.2f}x CPU per request")
    if conns == 64:
        ok = v[0] >= 0.9 * n[0] and v[2] < 2.0 and v[3] <= 1.3 * n[3]
        print(f"{'':<12} {conns:>6} target (>= 0.9x req/s, p99 < 2 ms, <= 1.3x CPU/req): "
              f"{'met' if ok else 'NOT met'}")
PY
RSS_LOADED="$(rss_kb "$SERVICE_PID")"

# One client's requests while 1,000 idle connections are held open.
"${CLIENT_ON[@]}" python3 - "$PORT" <<'PY'
import socket, statistics, sys, time
port = int(sys.argv[1])
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(1000)]
c = socket.create_connection(("127.0.0.1", port))
c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
req = b"POST /getcomm HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
times = []
for _ in range(500):
    t = time.perf_counter()
    c.sendall(req)
    buf = b""
    while b"}" not in buf:
        buf += c.recv(4096)
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print(f"one client beside 1000 idle connections: p50 {statistics.median(times):.3f} ms, "
      f"p99 {times[int(len(times) * 0.99) - 1]:.3f} ms, max {times[-1]:.3f} ms")
PY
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
start_service "$WORK/idle"
sleep 1
HZ="$(getconf CLK_TCK)"
T0="$(cpu_ticks "$SERVICE_PID")"
sleep "$IDLE_SECONDS"
T1="$(cpu_ticks "$SERVICE_PID")"
awk -v t="$((T1 - T0))" -v hz="$HZ" -v s="$IDLE_SECONDS" \
  'BEGIN { printf "idle CPU, three silent ports, %d s: %.2f s of CPU (%.3f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
echo "velmarComm resident memory with three ports: $(rss_kb "$SERVICE_PID") kB"
