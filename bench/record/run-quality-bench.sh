#!/usr/bin/env bash
# Quality and sync benchmark of the shipped setting.ini, on an Xvfb screen and
# a PulseAudio of its own.
#
#   bench/record/run-quality-bench.sh <bin folder> qualities [seconds]
#       records a busy screen (bench_screen animate) of 1910 x 1070 for each
#       quality with the bit rate the main window computes from setting.ini
#       (frame rate of the standard quality: no hardware encoder here), and
#       prints each file's bit rate; a 640 x 360 detail of a picture of each
#       is saved as quality-<name>.png in the current folder.
#   bench/record/run-quality-bench.sh <bin folder> sync [minutes]
#       records 320 x 240 at 30 frames per second while the screen flashes
#       white with a beep every 5 s (bench_screen flashes), and prints each
#       beep's offset from its flash at the start and at the end.
#
# Environment: LUMORA_BENCH_DIR: where the run's work folder is made (default /tmp);
# LUMORA_BENCH_DISPLAY: the X display of its Xvfb (default: a free one).
set -euo pipefail

BIN=$(cd "${1:?usage: $0 <bin folder> qualities|sync [n]}" && pwd)
MODE=${2:?usage: $0 <bin folder> qualities|sync [n]}
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$PWD
. "$HERE/bench-services.sh"
W=$(bench_work_dir quality-bench)
# The program writes its trace log beside itself: run copies out here.
mkdir -p "$W/bin"
cp "$BIN/record_bench" "$BIN/bench_screen" "$BIN/setting.ini" "$W/bin/"
ldd "$BIN/record_bench" | awk -v bin="$BIN/" 'index($3, bin) == 1 { print $3 }' | xargs -r cp -t "$W/bin/"
BIN=$W/bin
bench_services_start $((500 + $$ % 150))

ini() { sed -n "s/^$1=//p" "$BIN/setting.ini" | tr -d '\r'; }

if [ "$MODE" = qualities ]; then
    SECS=${3:-20}
    FPS=$(ini fpsStandardQuality)
    W_=1910; H_=1070
    printf '%-16s %8s %14s %14s\n' quality divisor requested_kbit file_kbit
    for q in Super High Standard; do
        div=$(ini "bpsScale${q}Quality")
        rate=$((W_ * H_ * 12 * FPS / div))
        "$BIN/bench_screen" animate $((SECS + 6)) >/dev/null 2>&1 & SCREEN_PID=$!
        sleep 1
        f=$W/$q.mp4
        "$BIN/record_bench" 5 5 "$W_" "$H_" "$FPS" "$rate" "$SECS" "$f" >/dev/null 2>&1
        kill "$SCREEN_PID" 2>/dev/null || true; wait "$SCREEN_PID" 2>/dev/null || true; SCREEN_PID=
        vrate=$(ffprobe -v error -show_entries format=bit_rate -of csv=p=0 "$f")
        printf '%-16s %8s %14d %14d\n' "${q}Quality" "$div" $((rate / 1000)) $((vrate / 1000))
        ffmpeg -v error -y -ss $((SECS / 2)) -i "$f" -frames:v 1 -vf crop=640:360:600:300 \
            "$OUT/quality-$(echo "$q" | tr A-Z a-z).png"
    done
    exit 0
fi

MIN=${3:-10}
"$BIN/bench_screen" flashes 5000 $((MIN * 60 + 10)) >/dev/null 2>&1 & SCREEN_PID=$!
sleep 1
f=$W/sync.mp4
"$BIN/record_bench" 0 0 320 240 30 1000000 $((MIN * 60)) "$f" >/dev/null 2>&1
kill "$SCREEN_PID" 2>/dev/null || true; wait "$SCREEN_PID" 2>/dev/null || true; SCREEN_PID=
python3 - "$f" <<'PY'
import subprocess, sys, struct
f = sys.argv[1]
out = subprocess.run(['ffprobe', '-v', 'error', '-f', 'lavfi', '-i', 'movie=%s,scale=16:12,signalstats' % f,
                      '-show_entries', 'frame=pts_time:frame_tags=lavfi.signalstats.YAVG', '-of', 'csv=p=0'],
                     capture_output=True, text=True).stdout
frames = []
for line in out.splitlines():
    p = line.split(',')
    if len(p) >= 2: frames.append((float(p[0]), float(p[1])))
flashes = [(frames[i - 1][0], frames[i][0]) for i in range(1, len(frames))
           if frames[i][1] > 128 and frames[i - 1][1] <= 128]
pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', f, '-map', '0:a:0', '-f', 's16le', '-ac', '1', '-ar', '48000',
                      '-'], capture_output=True).stdout
n = len(pcm) // 2
s = struct.unpack('<%dh' % n, pcm[:2 * n])
beeps, quiet = [], 0
for i in range(0, n - 240, 240):
    loud = (sum(x * x for x in s[i:i + 240]) / 240) ** 0.5 > 4200
    if loud and quiet >= 20:
        k = i
        while k < i + 240 and abs(s[k]) < 6000: k += 1
        beeps.append(k / 48000.0)
    quiet = 0 if loud else quiet + 1
pairs = []
for b in beeps:
    best = min(flashes, key=lambda fl: abs(fl[1] - b), default=None)
    if best is None or abs(best[1] - b) > 1: continue
    off = b - best[0] if b < best[0] else (b - best[1] if b > best[1] else 0.0)
    pairs.append((b, off, best[1] - b))
print('%d beeps, %d flashes, %d pairs' % (len(beeps), len(flashes), len(pairs)))
for label, part in (('first minute', [p for p in pairs if p[0] < 60]), ('last minute', [p for p in pairs if p[0] >= pairs[-1][0] - 60] if pairs else [])):
    if not part: continue
    offs = [p[1] * 1000 for p in part]; lag = [p[2] * 1000 for p in part]
    print('%s: off the grab span max %.0f ms; first bright picture after the beep by %.0f..%.0f ms (mean %.0f)'
          % (label, max(abs(o) for o in offs), min(lag), max(lag), sum(lag) / len(lag)))
PY
