#!/usr/bin/env bash
# Recording benchmark with network cameras: CPU per recorded second with two
# network-camera previews open beside the same recording without them
# (ipcamera_record_bench), on an Xvfb screen and a PulseAudio of its own, the
# recorder pinned to CORES (two by default) and the fixtures on the others.
#
#   bench/record/run-ipcamera-record-bench.sh <bin folder> [seconds=20] [runs=4] [WxH@fps=1280x720@15]
#
# Environment: CORES (default 2,3), QUALITY (Standard, High or Super), KEEP=1
# keeps the work folder.
# LUMORA_BENCH_DIR: where the run's work folder is made (default /tmp);
# LUMORA_BENCH_DISPLAY: the X display of its Xvfb (default: a free one).
set -euo pipefail

BIN=$(cd "${1:?usage: $0 <bin folder> [seconds] [runs] [WxH@fps]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SECS=${2:-20}
RUNS=${3:-4}
SPEC=${4:-1280x720@15}
CORES=${CORES:-2,3}
QUALITY=${QUALITY:-Standard}

. "$HERE/bench-services.sh"
W=$(bench_work_dir ipcam-bench)
mkdir -p "$W/bin"
cp "$BIN/ipcamera_record_bench" "$BIN/setting.ini" "$W/bin/"
NCPU=$(nproc)
ALL=$(seq -s, 0 $((NCPU - 1)))
FIXTURE_CORES=$(python3 -c "import sys; a=set(sys.argv[1].split(',')); b=set(sys.argv[2].split(',')); print(','.join(sorted(a-b, key=int)) or sys.argv[1])" "$ALL" "$CORES")
taskset -pc "$FIXTURE_CORES" $$ >/dev/null
export LUMORA_TEST_SCREEN=1920x1080x24
bench_services_start $((700 + $$ % 200))

DIV=$(sed -n "s/^bpsScale${QUALITY}Quality=//p" "$W/bin/setting.ini" | tr -d '\r')
size=${SPEC%%@*}; fps=${SPEC##*@}; w=${size%x*}; h=${size#*x}
rate=$((w * h * 12 * fps / DIV))
# The animated screen and the steady tone of the recording benchmark.
"$BIN/bench_screen" animate $(((SECS + 5) * RUNS * 2 + 60)) >"$W/screen.out" 2>&1 &
SCREEN_PID=$!
sleep 1
echo "load $(cut -d' ' -f1-3 /proc/loadavg); recorder on cores $CORES, fixtures on $FIXTURE_CORES"
taskset -c "$CORES" "$W/bin/ipcamera_record_bench" "$w" "$h" "$fps" "$rate" "$SECS" "$RUNS" "$W" || true
