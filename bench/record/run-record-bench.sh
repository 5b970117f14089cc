#!/usr/bin/env bash
# Recording benchmark. On an Xvfb screen and a PulseAudio of its own, side by
# side in one run: 1280x720 and 1920x1080 recorded for SECONDS with the
# program's pipeline (record_bench) and with ffmpeg (x11grab + pulse, libx264 +
# aac) at the same frame rate and bit rates; then the A/V offset of each, from a
# recording of a screen that turns white in the moment a tone starts.
#
#   bench/record/run-record-bench.sh <folder of record_bench and bench_screen> [seconds]
#
# Environment: FPS (default 25), LUMORA_BENCH_WRITER (a label for the MP4
# writer under test, printed with the results; the raw file's layout,
# fragmented or plain, is detected and printed as well), KEEP=1 keeps the work
# folder.
set -euo pipefail

BIN=$(cd "${1:?usage: $0 <bin folder> [seconds]}" && pwd)
SECONDS_REC=${2:-30}
FPS=${FPS:-25}
WRITER=${LUMORA_BENCH_WRITER:-current}
HERE=$(cd "$(dirname "$0")" && pwd)
W=$(mktemp -d /tmp/lumora-record-bench.XXXXXX)
. "$HERE/bench-services.sh"
# The pipe source, fed in real time by bench_screen, is the microphone of both.
bench_services_start $((700 + $$ % 200))

echo "writer: $WRITER; $SECONDS_REC s per recording at $FPS fps; $(nproc) cores"
printf '%-7s %-10s %8s %9s %9s %9s %8s %9s %10s %s\n' tool size cpu_s/s peak_MB requested delivered dropped kbit/s stop_ms layout

probe() {  # probe <file> -> "<video packets> <total kbit/s> <layout>"
    local f=$1 packets rate layout
    packets=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f")
    rate=$(ffprobe -v error -show_entries format=bit_rate -of csv=p=0 "$f")
    if python3 - "$f" <<'PY'
import struct, sys
f = open(sys.argv[1], 'rb'); data = f.read(); pos = 0; found = False
while pos + 8 <= len(data):
    size, kind = struct.unpack('>I4s', data[pos:pos + 8])
    if size == 1: size = struct.unpack('>Q', data[pos + 8:pos + 16])[0]
    if kind == b'moof': found = True; break
    if size < 8: break
    pos += size
sys.exit(0 if found else 1)
PY
    then layout=fragmented; else layout=plain; fi
    echo "$packets $((rate / 1000)) $layout"
}

run_size() {  # run_size <width> <height> <kbit/s>
    local w=$1 h=$2 kbps=$3
    bench_screen_start animate $((SECONDS_REC + 8))
    # The program's pipeline.
    local ours=$W/ours_${w}x${h}.mp4
    /usr/bin/time -f '%U %S %M' -o "$W/time.txt" "$BIN/record_bench" 0 0 "$w" "$h" "$FPS" $((kbps * 1000)) \
        "$SECONDS_REC" "$ours" >"$W/ours.txt" 2>"$W/ours.err"
    read -r u s m <"$W/time.txt"
    local line; line=$(cat "$W/ours.txt")
    local delivered; delivered=$(sed -n 's/.*delivered=\([0-9]*\).*/\1/p' <<<"$line")
    local stop_ms; stop_ms=$(sed -n 's/.*stop_ms=\([0-9]*\).*/\1/p' <<<"$line")
    read -r packets rate layout <<<"$(probe "$ours")"
    local requested=$((FPS * SECONDS_REC))
    printf '%-7s %-10s %8.3f %9d %9d %9d %8d %9d %10s %s\n' lumora "${w}x${h}" \
        "$(echo "($u + $s) / $SECONDS_REC" | bc -l)" $((m / 1024)) "$requested" "$delivered" \
        $((requested - packets)) "$rate" "$stop_ms" "$layout"
    bench_screen_stop

    bench_screen_start animate $((SECONDS_REC + 8))
    local theirs=$W/ffmpeg_${w}x${h}.mp4
    /usr/bin/time -f '%U %S %M' -o "$W/time.txt" ffmpeg -nostdin -y -loglevel error -stats \
        -f x11grab -framerate "$FPS" -video_size "${w}x${h}" -i "$DISPLAY+0,0" \
        -f pulse -sample_rate 48000 -channels 1 -i test_mic -t "$SECONDS_REC" \
        -c:v libx264 -preset superfast -bf 0 -g $((FPS * 3)) -b:v "${kbps}k" -pix_fmt yuv420p \
        -c:a aac -b:a 64k "$theirs" 2>"$W/ffmpeg.err"
    read -r u s m <"$W/time.txt"
    read -r packets rate layout <<<"$(probe "$theirs")"
    local drop; drop=$(tr '\r' '\n' <"$W/ffmpeg.err" | grep -o 'drop=[ ]*[0-9]*' | tail -1 | tr -dc '0-9')
    local dup; dup=$(tr '\r' '\n' <"$W/ffmpeg.err" | grep -o 'dup=[ ]*[0-9]*' | tail -1 | tr -dc '0-9')
    printf '%-7s %-10s %8.3f %9d %9d %9s %8s %9d %10s %s\n' ffmpeg "${w}x${h}" \
        "$(echo "($u + $s) / $SECONDS_REC" | bc -l)" $((m / 1024)) "$requested" "$((packets - ${dup:-0}))" \
        "${drop:-0}" "$rate" - "$layout"
    bench_screen_stop
}

bench_screen_start() {
    "$BIN/bench_screen" "$@" >"$W/screen.out" 2>"$W/screen.err" &
    SCREEN_PID=$!
    sleep 1
}
bench_screen_stop() {
    kill "$SCREEN_PID" 2>/dev/null || true
    wait "$SCREEN_PID" 2>/dev/null || true
    SCREEN_PID=
}

run_size 1280 720 2000
run_size 1920 1080 4000

# A/V offset: the screen turns white and the tone starts together, about 2.5 s
# into a 6 s recording. Offset = first tone sample - first white picture, as a
# player presents them (positive: the sound comes late).
offset() {  # offset <file>
    python3 - "$1" <<'PY'
import subprocess, sys, struct
f = sys.argv[1]
out = subprocess.run(['ffprobe', '-v', 'error', '-f', 'lavfi', '-i', 'movie=%s,signalstats' % f,
                      '-show_entries', 'frame=pts_time:frame_tags=lavfi.signalstats.YAVG', '-of', 'csv=p=0'],
                     capture_output=True, text=True).stdout
white = None
for line in out.splitlines():
    parts = line.split(',')
    if len(parts) >= 2 and float(parts[1]) > 128:
        white = float(parts[0]); break
start = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=start_time',
                        '-of', 'csv=p=0', f], capture_output=True, text=True).stdout.strip()
pcm = subprocess.run(['ffmpeg', '-v', 'error', '-i', f, '-map', '0:a:0', '-f', 's16le', '-ac', '1', '-ar', '48000',
                      '-'], capture_output=True).stdout
n = len(pcm) // 2
samples = struct.unpack('<%dh' % n, pcm[:2 * n])
tone = next((i for i, s in enumerate(samples) if abs(s) > 3000), None)
if white is None or tone is None:
    print('n/a (white=%s tone=%s)' % (white, tone)); sys.exit(0)
audio = float(start or 0) + tone / 48000.0
print('%+.1f ms (white picture at %.3f s, tone at %.3f s)' % ((audio - white) * 1000, white, audio))
PY
}

# Tone left in the fifo by an earlier fixture would reach the next recording
# first: read it away before each flash.
drain_fifo() { timeout 0.5 cat "$LUMORA_TEST_MIC_FIFO" >/dev/null 2>&1 || true; }

drain_fifo
"$BIN/bench_screen" flash 3000 10 >"$W/flash.out" 2>&1 & SCREEN_PID=$!
sleep 0.5
"$BIN/record_bench" 0 0 1280 720 "$FPS" 2000000 6 "$W/flash_ours.mp4" >/dev/null 2>&1
bench_screen_stop
drain_fifo
"$BIN/bench_screen" flash 3000 10 >"$W/flash.out" 2>&1 & SCREEN_PID=$!
sleep 0.5
ffmpeg -nostdin -y -loglevel error -f x11grab -framerate "$FPS" -video_size 1280x720 -i "$DISPLAY+0,0" \
    -f pulse -sample_rate 48000 -channels 1 -i test_mic -t 6 -c:v libx264 -preset superfast -bf 0 \
    -b:v 2000k -pix_fmt yuv420p -c:a aac -b:a 64k "$W/flash_ffmpeg.mp4" 2>/dev/null
bench_screen_stop
echo "A/V offset lumora: $(offset "$W/flash_ours.mp4")"
echo "A/V offset ffmpeg: $(offset "$W/flash_ffmpeg.mp4")"
