#!/usr/bin/env bash
# Recording benchmark: the program's pipeline (record_bench) beside ffmpeg
# (x11grab + pulse, libx264 + aac), on an Xvfb screen and a PulseAudio of its
# own, under the same conditions:
#   - both recorders pinned to the same cores (CORES, two by default); the
#     fixtures (Xvfb, the sound server, the animated screen) run on the others;
#   - the same x264 preset, threads and settings (no B pictures, no lookahead,
#     a key picture every 3 s, the rate capped over a 2 s buffer) and the
#     program's own bit rate (width x height x 12 x fps / bpsScale of QUALITY
#     in setting.ini, passed as the program passes it);
#   - the same deterministic screen content and the same tone;
#   - RUNS interleaved runs per size (the order alternates), medians printed;
#   - CPU of the whole process tree (user + system of the recorder and its
#     children) per second recorded, peak RSS, and the RSS growth over the
#     second half of each of our runs (VmRSS sampled every second);
#   - frames missing counted the same way from both files: pictures the
#     video track's span should hold at the frame rate minus those it holds
#     (ffmpeg keeps its capture times: -fps_mode passthrough).
# Then the A/V offset and drift of both on a fixture that flashes white with a
# tone every 2 s (fresh sound: the fifo is read empty before each recording).
#
#   bench/record/run-record-bench.sh <bin folder> [seconds=30] [runs=6]
#   bench/record/run-record-bench.sh <bin folder> soak <minutes> [WxH@fps]
#       one long recording of ours (1920x1080@15 by default): RSS each minute
#       and its growth after the first minute
#
# Environment: SIZES (default "1280x720@15 1920x1080@15 1920x1080@30
# 3840x2160@10 3840x2160@30"), CORES (default 2,3), QUALITY (Standard, High or
# Super; default Standard), AV_SECONDS (default 20), KEEP=1 keeps the work
# folder. Logs, files and the copy of record_bench live in the work folder
# under /tmp, never in the bin folder.
set -euo pipefail

BIN=$(cd "${1:?usage: $0 <bin folder> [seconds] [runs] | soak <minutes>}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
MODE=run
if [ "${2:-}" = soak ]; then MODE=soak; fi
SECS=${2:-30}
RUNS=${3:-6}
SIZES=${SIZES:-"1280x720@15 1920x1080@15 1920x1080@30 3840x2160@10 3840x2160@30"}
CORES=${CORES:-2,3}
QUALITY=${QUALITY:-Standard}
AV_SECONDS=${AV_SECONDS:-20}

W=$(mktemp -d /tmp/lumora-record-bench.XXXXXX)
# The program writes its trace log beside itself: run a copy out here (its
# libraries are found through the build's run path).
mkdir -p "$W/bin"
cp "$BIN/record_bench" "$BIN/setting.ini" "$W/bin/"
REC=$W/bin/record_bench

# The fixtures get every core but the recorders' ones.
NCPU=$(nproc)
ALL=$(seq -s, 0 $((NCPU - 1)))
FIXTURE_CORES=$(python3 -c "import sys; a=set(sys.argv[1].split(',')); b=set(sys.argv[2].split(',')); print(','.join(sorted(a-b, key=int)) or sys.argv[1])" "$ALL" "$CORES")
taskset -pc "$FIXTURE_CORES" $$ >/dev/null

if [ "$MODE" = soak ]; then SIZES=${4:-1920x1080@15}; fi
export LUMORA_TEST_SCREEN=1920x1080x24
case " $SIZES " in *3840x2160*) export LUMORA_TEST_SCREEN=3840x2160x24 ;; esac
. "$HERE/bench-services.sh"
# The pipe source, fed in real time by bench_screen, is the microphone of both.
bench_services_start $((700 + $$ % 200))

ini() { sed -n "s/^$1=//p" "$W/bin/setting.ini" | tr -d '\r'; }
DIV=$(ini "bpsScale${QUALITY}Quality")

SCREEN_PID=
screen_start() {
    "$BIN/bench_screen" "$@" >"$W/screen.out" 2>"$W/screen.err" &
    SCREEN_PID=$!
    sleep 1
}
screen_stop() {
    [ -n "$SCREEN_PID" ] && kill "$SCREEN_PID" 2>/dev/null || true
    [ -n "$SCREEN_PID" ] && wait "$SCREEN_PID" 2>/dev/null || true
    SCREEN_PID=
}
# Tone left in the fifo would reach the next recording first.
drain_fifo() { timeout 0.5 cat "$LUMORA_TEST_MIC_FIFO" >/dev/null 2>&1 || true; }

# rss_sampler <pid> <file>: "<seconds> <VmRSS kB>" once a second while the
# process lives.
rss_sampler() {
    local t0; t0=$(date +%s.%N)
    while kill -0 "$1" 2>/dev/null; do
        local kb; kb=$(sed -n 's/^VmRSS:[ \t]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
        [ -n "$kb" ] && echo "$(echo "$(date +%s.%N) - $t0" | bc -l) $kb" >>"$2"
        sleep 1
    done
}

# missing <file> <fps>: "<missing> <expected>" from the video packets' times.
missing() {
    python3 - "$1" "$2" <<'PY'
import subprocess, sys
f, fps = sys.argv[1], float(sys.argv[2])
out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time',
                      '-of', 'csv=p=0', f], capture_output=True, text=True).stdout
t = sorted(float(x) for x in out.split() if x not in ('', 'N/A'))
if len(t) < 2:
    print('%d %d' % (0, len(t))); sys.exit(0)
expected = int(round((t[-1] - t[0]) * fps)) + 1
print('%d %d' % (max(0, expected - len(t)), expected))
PY
}

# growth <samples file>: MB the mean RSS of the last quarter lies above that of
# the second quarter.
growth() {
    python3 - "$1" <<'PY'
import sys
v = [int(l.split()[1]) for l in open(sys.argv[1]) if len(l.split()) == 2]
if len(v) < 8: print('n/a'); sys.exit(0)
q = len(v) // 4
a = v[q:2 * q]; b = v[-q:]
print('%+.1f' % ((sum(b) / len(b) - sum(a) / len(a)) / 1024))
PY
}

# run_ours <w> <h> <fps> <bit/s> <secs> <out> -> "<cpu_s_per_s> <peak_MB> <rss_growth_MB>"
run_ours() {
    local w=$1 h=$2 fps=$3 rate=$4 secs=$5 out=$6
    : >"$W/rss.txt"
    taskset -c "$CORES" /usr/bin/time -f '%U %S %M' -o "$W/time.txt" \
        "$REC" 0 0 "$w" "$h" "$fps" "$rate" "$secs" "$out" >"$W/ours.txt" 2>"$W/ours.err" &
    local pid=$!
    # The time command's child is the recorder.
    sleep 0.2
    local child; child=$(pgrep -P "$pid" | head -1 || true)
    [ -n "$child" ] && rss_sampler "$child" "$W/rss.txt" &
    local sampler=$!
    wait "$pid"
    wait "$sampler" 2>/dev/null || true
    local u s m; read -r u s m <"$W/time.txt"
    echo "$(printf '%.3f' "$(echo "($u + $s) / $secs" | bc -l)") $((m / 1024)) $(growth "$W/rss.txt")"
}

# run_ffmpeg <w> <h> <fps> <kbit/s> <threads> <secs> <out> -> "<cpu_s_per_s> <peak_MB>"
run_ffmpeg() {
    local w=$1 h=$2 fps=$3 kbps=$4 threads=$5 secs=$6 out=$7
    local sliced=0; [ "$threads" -gt 1 ] && sliced=1
    local x264="threads=$threads:sliced-threads=$sliced:slices=$threads:bframes=0:rc-lookahead=0:sync-lookahead=0"
    x264="$x264:mbtree=0:scenecut=0:keyint=$((fps * 3)):repeat-headers=1"
    taskset -c "$CORES" /usr/bin/time -f '%U %S %M' -o "$W/time.txt" ffmpeg -nostdin -y -loglevel error \
        -thread_queue_size 512 -f x11grab -framerate "$fps" -video_size "${w}x${h}" -i "$DISPLAY+0,0" \
        -thread_queue_size 512 -f pulse -sample_rate 48000 -channels 1 -i test_mic -t "$secs" \
        -c:v libx264 -preset superfast -threads "$threads" -x264-params "$x264" -b:v "${kbps}k" \
        -maxrate "${kbps}k" -bufsize "$((kbps * 2))k" -pix_fmt yuv420p -fps_mode passthrough \
        -c:a aac -b:a 64k "$out" 2>"$W/ffmpeg.err"
    local u s m; read -r u s m <"$W/time.txt"
    echo "$(printf '%.3f' "$(echo "($u + $s) / $secs" | bc -l)") $((m / 1024))"
}

median() { python3 -c "import sys, statistics; v=[float(x) for x in sys.argv[1:] if x not in ('n/a','')]; print('%g' % round(statistics.median(v), 3) if v else 'n/a')" "$@"; }
range_() { python3 -c "import sys; v=[float(x) for x in sys.argv[1:] if x not in ('n/a','')]; print('%g-%g' % (min(v), max(v)) if v else 'n/a')" "$@"; }

if [ "$MODE" = soak ]; then
    MIN=${3:?usage: $0 <bin folder> soak <minutes> [WxH@fps]}
    size=${SIZES%%@*}; fps=${SIZES##*@}; w=${size%x*}; h=${size#*x}
    rate=$((w * h * 12 * fps / DIV))
    screen_start animate $((MIN * 60 + 10))
    : >"$W/rss.txt"
    taskset -c "$CORES" "$REC" 0 0 "$w" "$h" "$fps" "$rate" $((MIN * 60)) "$W/soak.mp4" >"$W/ours.txt" 2>&1 &
    pid=$!
    rss_sampler "$pid" "$W/rss.txt"
    wait "$pid" || true
    screen_stop
    python3 - "$W/rss.txt" "$SIZES" "$CORES" "$MIN" <<'PY'
import sys
rows = [(float(a), int(b)) for a, b in (l.split() for l in open(sys.argv[1]) if len(l.split()) == 2)]
end = float(sys.argv[4]) * 60
print('soak %s on cores %s: %d samples over %.0f s' % (sys.argv[2], sys.argv[3], len(rows), rows[-1][0] if rows else 0))
for m in range(0, int(end // 60) + 1):
    near = [kb for t, kb in rows if m * 60 <= t < m * 60 + 5]
    if near: print('  minute %3d: %7.1f MB' % (m, near[0] / 1024))
# After the first minute, up to the stop (which frees everything).
run = [kb for t, kb in rows if 60 <= t < end - 2]
if run:
    print('RSS from minute 1 to the stop: %.1f..%.1f MB (spread %.1f MB), %+.1f MB from first to last'
          % (min(run) / 1024, max(run) / 1024, (max(run) - min(run)) / 1024, (run[-1] - run[0]) / 1024))
PY
    exit 0
fi

echo "record bench: $SECS s per recording, $RUNS interleaved runs, recorders on cores $CORES," \
     "fixtures on $FIXTURE_CORES; quality $QUALITY (bpsScale $DIV); $NCPU cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-13s | %3s | %5s | %-13s | %-13s | %5s | %-12s | %-9s | %-8s | %-8s | %-9s |\n' size thr kbit \
    "ours CPU-s/s" "ffmpeg CPU-s/s" ratio "ours missing" "ff miss" "ours MB" "ff MB" "ours dRSS"
printf '|%s|\n' "---------------|-----|-------|---------------|---------------|-------|--------------|-----------|----------|----------|-----------"

for spec in $SIZES; do
    size=${spec%%@*}; fps=${spec##*@}; w=${size%x*}; h=${size#*x}
    rate=$((w * h * 12 * fps / DIV))
    [ "$rate" -lt 100000 ] && rate=100000
    kbps=$((rate / 1024))
    threads=$(taskset -c "$CORES" "$REC" threads "$w" "$h" "$fps")
    oc=(); fc=(); om=(); fm=(); orss=(); frss=(); og=(); exp=0
    for r in $(seq 1 "$RUNS"); do
        for who in $( [ $((r % 2)) = 1 ] && echo "ours ffmpeg" || echo "ffmpeg ours"); do
            drain_fifo
            screen_start animate $((SECS + 8))
            out=$W/${who}_${w}x${h}_${fps}_$r.mp4
            if [ "$who" = ours ]; then
                read -r cpu mb g <<<"$(run_ours "$w" "$h" "$fps" "$rate" "$SECS" "$out")"
                oc+=("$cpu"); orss+=("$mb"); og+=("$g")
                read -r miss exp <<<"$(missing "$out" "$fps")"; om+=("$miss")
            else
                read -r cpu mb <<<"$(run_ffmpeg "$w" "$h" "$fps" "$kbps" "$threads" "$SECS" "$out")"
                fc+=("$cpu"); frss+=("$mb")
                read -r miss e <<<"$(missing "$out" "$fps")"; fm+=("$miss")
            fi
            screen_stop
        done
    done
    ocm=$(median "${oc[@]}"); fcm=$(median "${fc[@]}")
    ratio=$(python3 -c "print('%.2f' % ($ocm / $fcm))" 2>/dev/null || echo n/a)
    printf '| %-13s | %3s | %5s | %-13s | %-13s | %5s | %-12s | %-9s | %-8s | %-8s | %-9s |\n' "${w}x${h}@$fps" \
        "$threads" "$kbps" "$ocm" "$fcm" "$ratio" "$(range_ "${om[@]}") of $exp" "$(range_ "${fm[@]}")" \
        "$(median "${orss[@]}")" "$(median "${frss[@]}")" "$(median "${og[@]}")"
    echo "   runs: ours cpu ${oc[*]}; ffmpeg cpu ${fc[*]}; ours missing ${om[*]}; ffmpeg missing ${fm[*]}" >>"$W/runs.txt"
done
cat "$W/runs.txt"

# A/V offset and drift: the screen turns white together with a tone every 2 s;
# offset = first tone sample - first white picture as a player presents them
# (positive: the sound comes late); drift = last offset - first offset.
offsets() {  # offsets <file>
    python3 - "$1" <<'PY'
import subprocess, sys, struct, statistics
f = sys.argv[1]
out = subprocess.run(['ffprobe', '-v', 'error', '-f', 'lavfi', '-i', 'movie=%s,scale=64:36,signalstats' % f,
                      '-show_entries', 'frame=pts_time:frame_tags=lavfi.signalstats.YAVG', '-of', 'csv=p=0'],
                     capture_output=True, text=True).stdout
frames = []
for line in out.splitlines():
    p = line.split(',')
    if len(p) >= 2 and p[0] not in ('', 'N/A'): frames.append((float(p[0]), float(p[1])))
whites = [frames[i][0] for i in range(1, len(frames)) if frames[i][1] > 128 and frames[i - 1][1] <= 128]
start = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=start_time',
                        '-of', 'csv=p=0', f], capture_output=True, text=True).stdout.strip()
pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', f, '-map', '0:a:0', '-f', 's16le', '-ac', '1', '-ar', '48000',
                      '-'], capture_output=True).stdout
n = len(pcm) // 2
s = struct.unpack('<%dh' % n, pcm[:2 * n])
a0 = float(start) if start not in ('', 'N/A') else 0.0
tones, quiet = [], 480
for i in range(n):
    if abs(s[i]) > 3000:
        if quiet >= 4800: tones.append(a0 + i / 48000.0)
        quiet = 0
    else:
        quiet += 1
offs = []
for w in whites:
    t = min(tones, key=lambda x: abs(x - w), default=None)
    if t is not None and abs(t - w) < 1.0: offs.append((t - w) * 1000)
if not offs:
    print('n/a (%d white pictures, %d tones)' % (len(whites), len(tones))); sys.exit(0)
print('median %+.0f ms, first %+.0f, last %+.0f, drift %+.0f ms over %d flashes'
      % (statistics.median(offs), offs[0], offs[-1], offs[-1] - offs[0], len(offs)))
PY
}
drain_fifo
screen_start flashes 2000 $((AV_SECONDS + 6))
run_ours 1280 720 15 $((1280 * 720 * 12 * 15 / DIV)) "$AV_SECONDS" "$W/av_ours.mp4" >/dev/null
screen_stop
drain_fifo
screen_start flashes 2000 $((AV_SECONDS + 6))
run_ffmpeg 1280 720 15 $((1280 * 720 * 12 * 15 / DIV / 1024)) 1 "$AV_SECONDS" "$W/av_ffmpeg.mp4" >/dev/null
screen_stop
echo "A/V offset ours:   $(offsets "$W/av_ours.mp4")"
echo "A/V offset ffmpeg: $(offsets "$W/av_ffmpeg.mp4")"
[ "${KEEP:-0}" = 1 ] && echo "work folder: $W"
exit 0
