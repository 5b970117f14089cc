#!/usr/bin/env bash
# Recording benchmark: the program's pipeline (record_bench) beside ffmpeg
# (x11grab + pulse, libx264 + aac, as a Linux user runs it), on an Xvfb screen
# and a PulseAudio of its own, under the same conditions:
#   - both recorders on the same cores: CORES, by default the cores this
#     script was started on (flock /tmp/lumora-bench.lock taskset -c 6,7 ...);
#     the fixtures (Xvfb, the sound server, the animated screen) run on the
#     others;
#   - the same x264 preset, threads and settings: ffmpeg's are read from the
#     options x264 wrote into our file, and both files' options are compared
#     (the table says "x264 options: same" or what differs); the program's
#     own bit rate (width x height x 12 x fps / bpsScale of QUALITY in
#     setting.ini, passed as the program passes it), the same sound (48 kHz
#     mono, AAC at 64 kbit/s) from the same source;
#   - a full screen of the case's size, the same animated pictures in every
#     run (bench_screen animate), the same tone;
#   - RUNS interleaved runs per case (the order alternates), medians shown;
#   - CPU of the recorder's whole process tree (user + system) plus the share
#     of the X server and the sound server it caused (their CPU during the
#     run less their rate with the screen animated and no recorder), per
#     second recorded; peak RSS of the recorder;
#   - frames missing counted the same way from both files: ticks of the frame
#     rate, from the first picture to the last, with no picture within half
#     an interval (ffmpeg keeps its capture times: -fps_mode passthrough
#     -enc_time_base:v -1);
#   - the sound streams each recorder opened, counted half way through.
# Then the A/V offset and drift of both on a fixture that flashes white with a
# tone every FLASH_MS (1920x1080@15; no old sound waits in the pipe): a period
# that is no whole number of frames, so the flashes fall on every phase of the
# frame interval and the median offset is not that of one arbitrary phase.
#
#   bench/record/run-record-bench.sh <bin folder> [seconds=30] [runs=6]
#   bench/record/run-record-bench.sh <bin folder> soak <minutes> [WxH@fps]
#       one long recording of ours (1920x1080@15 by default): RSS each second,
#       shown each minute, and its spread after the first minute
#
# Environment: SIZES (default "1280x720@15 1920x1080@15 1920x1080@30
# 3840x2160@10 3840x2160@30"), CORES, FIXTURE_CORES (default: all the
# others), QUALITY (Standard, High or Super;
# default Standard), AV_SECONDS (default 30; 0 leaves the A/V part out),
# FLASH_MS (default 2020),
# KEEP=1 keeps the work folder. Logs, files and the copy of record_bench live
# in the work folder, never in the bin folder.
# LUMORA_BENCH_DIR: where the run's work folder is made (default /tmp);
# LUMORA_BENCH_DISPLAY: the X display of its Xvfb (default: a free one).
set -euo pipefail

BIN=$(cd "${1:?usage: $0 <bin folder> [seconds] [runs] | soak <minutes> [WxH@fps]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
# The interpreter itself: a version manager's shim costs a second a call on a
# loaded machine.
PY=$(python3 -c 'import sys; print(sys.executable)')
STATS="$PY $HERE/recstats.py"
MODE=run
if [ "${2:-}" = soak ]; then MODE=soak; fi
SECS=${2:-30}
RUNS=${3:-6}
SIZES=${SIZES:-"1280x720@15 1920x1080@15 1920x1080@30 3840x2160@10 3840x2160@30"}
QUALITY=${QUALITY:-Standard}
AV_SECONDS=${AV_SECONDS:-30}
FLASH_MS=${FLASH_MS:-2020}

# cpu_list <taskset list>: the cores one a line.
cpu_list() {
    "$PY" -c "
import sys
for part in sys.argv[1].split(','):
    a, _, b = part.partition('-')
    for c in range(int(a), int(b or a) + 1): print(c)" "$1"
}
NCPU=$(nproc --all)
OWN=$(taskset -pc $$ | sed 's/.*: *//')
if [ -z "${CORES:-}" ]; then
    if [ "$(cpu_list "$OWN" | wc -l)" -lt "$NCPU" ]; then
        CORES=$OWN
    else
        CORES="$((NCPU - 2)),$((NCPU - 1))"
    fi
fi
FIXTURE_CORES=${FIXTURE_CORES:-$(comm -23 <(seq 0 $((NCPU - 1)) | sort) <(cpu_list "$CORES" | sort) | sort -n | paste -sd,)}
[ -n "$FIXTURE_CORES" ] || FIXTURE_CORES=$CORES
taskset -pc "$FIXTURE_CORES" $$ >/dev/null

. "$HERE/bench-services.sh"
W=$(bench_work_dir record-bench)
# The program writes its trace log beside itself: run a copy out here, with
# copies of the build's libraries it loads (a build meanwhile changes
# nothing under a run).
mkdir -p "$W/bin"
cp "$BIN/record_bench" "$BIN/bench_screen" "$BIN/setting.ini" "$W/bin/"
ldd "$BIN/record_bench" | awk -v bin="$BIN/" 'index($3, bin) == 1 { print $3 }' | xargs -r cp -t "$W/bin/"
REC=$W/bin/record_bench

if [ "$MODE" = soak ]; then SIZES=${4:-1920x1080@15}; fi
first=${SIZES%% *}
export LUMORA_TEST_SCREEN=${first%%@*}x24
# The pipe source, fed in real time by bench_screen, is the microphone of both.
bench_services_start $((700 + $$ % 200))
XVFB_PID_FILE=$W/svc/xvfb.pid
PA_PID=$(cat "$W/svc/pa.pid")
HZ=$(getconf CLK_TCK)

ini() { sed -n "s/^$1=//p" "$W/bin/setting.ini" | tr -d '\r'; }
DIV=$(ini "bpsScale${QUALITY}Quality")

# The bit rate the main window gives an area, and the floor the encoder
# thread applies.
bitrate() {
    local r=$(($1 * $2 * 12 * $3 / DIV))
    [ "$r" -lt 100000 ] && r=$(($1 * $2 * 12 * $3 / 300)) && [ "$r" -lt 100000 ] && r=100000
    echo "$r"
}

SCREEN_PID=
screen_start() {
    "$W/bin/bench_screen" "$@" >"$W/screen.out" 2>"$W/screen.err" &
    SCREEN_PID=$!
    sleep 1
}
screen_stop() {
    [ -n "$SCREEN_PID" ] && kill "$SCREEN_PID" 2>/dev/null || true
    [ -n "$SCREEN_PID" ] && wait "$SCREEN_PID" 2>/dev/null || true
    SCREEN_PID=
}

# ticks <pid>: user + system clock ticks the process has used so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
now() { date +%s.%N; }
# calc <expression>: its value (awk; max() and n/a operands give n/a).
calc() {
    case $1 in *n/a*) echo n/a; return ;; esac
    awk "function max(a, b) { return a > b ? a : b } BEGIN { print $1 }"
}
# distinct <values...>: each value once.
distinct() { printf '%s\n' "$@" | sort -u | paste -sd,; }
# ratio <a> <b>: a / b to two places.
ratio() {
    case "$1 $2" in *n/a*) echo n/a; return ;; esac
    awk "BEGIN { if ($2 > 0) printf \"%.2f\n\", $1 / $2; else print \"n/a\" }"
}

# rss_sampler <pid> <file>: "<seconds> <VmRSS kB>" once a second while the
# process lives.
rss_sampler() {
    local t0; t0=$(now)
    while kill -0 "$1" 2>/dev/null; do
        local kb; kb=$(sed -n 's/^VmRSS:[ \t]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
        [ -n "$kb" ] && echo "$(calc "$(now) - $t0") $kb" >>"$2"
        sleep 1
    done
}

# Server rates (CPU-s per s) with the screen animated and no recorder.
X_IDLE=0; PA_IDLE=0
server_idle() {
    local x; x=$(cat "$XVFB_PID_FILE")
    local x0 p0 t0; x0=$(ticks "$x"); p0=$(ticks "$PA_PID"); t0=$(now)
    sleep 4
    X_IDLE=$(calc "($(ticks "$x") - $x0) / $HZ / ($(now) - $t0)")
    PA_IDLE=$(calc "($(ticks "$PA_PID") - $p0) / $HZ / ($(now) - $t0)")
}

# drops <trace log>: "<not grabbed>/<dropped by the encoder>/<dropped by the
# recorder>/<ticks dropped by the frame timer>": the pictures the program left
# out of its recording, by where, from its trace log.
drops() {
    [ -f "$1" ] || { echo n/a; return; }
    local lend queue rec ticks
    lend=$(grep -c 'the encoder is behind: no picture now' "$1" || true)
    queue=$(grep -c 'CH264EncThread::PutVideoData() delayCount=' "$1" || true)
    rec=$(grep -c 'CMp4Recorder::RecordVideoData() delay count=' "$1" || true)
    ticks=$(sed -n 's/.*dropped ticks=\([0-9]*\).*/\1/p' "$1" | tail -1)
    echo "$lend/$queue/$rec/${ticks:-0}"
}

# record <ours|ffmpeg> <w> <h> <fps> <secs> <out>
#   -> "<tree CPU-s/s> <X share> <sound share> <peak MB> <RSS growth MB> <streams> <drops>"
FF_THREADS=1; FF_PARAMS=
record() {
    local who=$1 w=$2 h=$3 fps=$4 secs=$5 out=$6
    local rate; rate=$(bitrate "$w" "$h" "$fps")
    local cmd
    if [ "$who" = ours ]; then
        cmd=("$REC" 0 0 "$w" "$h" "$fps" "$rate" "$secs" "$out")
    else
        bench_ffmpeg_cmd "$w" "$h" "$fps" "$rate" "$FF_THREADS" "$FF_PARAMS" "$secs" "$out"
        cmd=("${FFMPEG_CMD[@]}")
    fi
    : >"$W/rss.txt"
    local x; x=$(cat "$XVFB_PID_FILE")
    local x0 p0 t0; x0=$(ticks "$x"); p0=$(ticks "$PA_PID"); t0=$(now)
    taskset -c "$CORES" /usr/bin/time -f '%U %S %M' -o "$W/time.txt" "${cmd[@]}" \
        >"$W/$who.out" 2>"$W/$who.err" &
    local pid=$!
    (sleep $((secs / 2))
     pactl list source-outputs >"$W/streams-$who.txt" 2>&1; pactl list sink-inputs >>"$W/streams-$who.txt" 2>&1
     echo "$(pactl list short source-outputs | wc -l)+$(pactl list short sink-inputs | wc -l)" >"$W/streams.txt") &
    local counter=$!
    # The time command's child is the recorder.
    local child=
    for _ in $(seq 50); do child=$(pgrep -P "$pid" | head -1 || true); [ -n "$child" ] && break; sleep 0.02; done
    [ -n "$child" ] && rss_sampler "$child" "$W/rss.txt" &
    local sampler=$!
    local rc=0
    wait "$pid" || rc=$?
    local wall; wall=$(calc "$(now) - $t0")
    local x1 p1; x1=$(ticks "$x"); p1=$(ticks "$PA_PID")
    wait "$sampler" 2>/dev/null || true
    wait "$counter" 2>/dev/null || true
    if [ "$rc" != 0 ]; then
        echo "record bench: $who ${w}x${h}@$fps failed ($rc): $(tail -3 "$W/$who.err" | tr '\n' ' ')" >&2
        echo "n/a n/a n/a n/a n/a n/a n/a"
        return
    fi
    local u s m; read -r u s m <"$W/time.txt"
    # The program's trace log of this run lies beside its copy, named after its process.
    local dropped=-
    [ "$who" = ours ] && [ -n "$child" ] &&
        dropped=$(drops "$(ls "$W"/bin/record_bench_*_"$(printf %x "$child")"_0.log 2>/dev/null | tail -1)")
    printf '%.3f %.3f %.3f %d %s %s %s\n' "$(calc "($u + $s) / $secs")" \
        "$(calc "max(0, ($x1 - $x0) / $HZ - $X_IDLE * $wall) / $secs")" \
        "$(calc "max(0, ($p1 - $p0) / $HZ - $PA_IDLE * $wall) / $secs")" \
        $((m / 1024)) "$($STATS growth "$W/rss.txt")" "$(cat "$W/streams.txt" 2>/dev/null || echo n/a)" "$dropped"
}

# ffmpeg_like <our file> <fps>: ffmpeg's x264 threads and settings from ours.
ffmpeg_like() {
    read -r FF_THREADS FF_PARAMS <<<"$($STATS ffmpeg-x264 "$1" "$2")"
}

if [ "$MODE" = soak ]; then
    MIN=${3:?usage: $0 <bin folder> soak <minutes> [WxH@fps]}
    size=${SIZES%%@*}; fps=${SIZES##*@}; w=${size%x*}; h=${size#*x}
    screen_start animate $((MIN * 60 + 10))
    : >"$W/rss.txt"
    taskset -c "$CORES" "$REC" 0 0 "$w" "$h" "$fps" "$(bitrate "$w" "$h" "$fps")" $((MIN * 60)) "$W/soak.mp4" \
        >"$W/ours.out" 2>&1 &
    pid=$!
    rss_sampler "$pid" "$W/rss.txt"
    wait "$pid" || true
    screen_stop
    echo "soak ${w}x${h}@$fps on cores $CORES, $MIN min: $($STATS missing "$W/soak.mp4" "$fps" |
        awk '{ print $1 " of " $2 " frames missing" }')"
    $STATS soak "$W/rss.txt" "$MIN"
    exit 0
fi

echo "record bench: $SECS s per recording, $RUNS interleaved runs, recorders on cores $CORES," \
     "fixtures on $FIXTURE_CORES; quality $QUALITY (bpsScale $DIV); $NCPU cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
ROW='| %-13s | %3s | %5s | %-12s | %-14s | %5s | %-12s | %-14s | %-7s | %-9s |\n'
TABLE=$W/table.txt
SHARES=$W/shares.txt
{
    printf "$ROW" case thr kbit/s "ours CPU-s/s" "ffmpeg CPU-s/s" ratio "ours missing" "ffmpeg missing" "ours MB" "ffmpeg MB"
    printf '|%s|\n' "---------------|-----|-------|--------------|----------------|-------|--------------|----------------|---------|-----------"
} >"$TABLE"
SROW='| %-13s | %-13s | %-13s | %-10s | %-13s | %-9s | %-14s |\n'
{
    printf "$SROW" case "ours X+sound" "ff X+sound" "tree ratio" "ours dRSS MB" streams "x264 options"
    printf '|%s|\n' "---------------|---------------|---------------|------------|---------------|-----------|----------------"
} >"$SHARES"

for spec in $SIZES; do
    size=${spec%%@*}; fps=${spec##*@}; w=${size%x*}; h=${size#*x}
    bench_screen_size "${w}x${h}"
    screen_start animate 6
    server_idle
    screen_stop
    kbps=$(($(bitrate "$w" "$h" "$fps") / 1024))
    declare -A v=()
    for k in ocpu fcpu otree ftree ox fx os fs om fm omb fmb og ost fst; do v[$k]=; done
    ticks_=0; diff="n/a"
    for r in $(seq 1 "$RUNS"); do
        for who in $( [ $((r % 2)) = 1 ] && echo "ours ffmpeg" || echo "ffmpeg ours"); do
            screen_start animate $((SECS + 10))
            out=$W/${who}_${w}x${h}_${fps}_$r.mp4
            read -r cpu xs ss mb g st dr <<<"$(record "$who" "$w" "$h" "$fps" "$SECS" "$out")"
            screen_stop
            p=${who:0:1}
            if [ -f "$out" ] && [ "$cpu" != n/a ]; then
                read -r miss ticks_ held <<<"$($STATS missing "$out" "$fps")"
            else
                miss=n/a
            fi
            v[${p}cpu]+=" $(calc "$cpu + $xs + $ss")"
            v[${p}tree]+=" $cpu"; v[${p}x]+=" $xs"; v[${p}s]+=" $ss"
            v[${p}m]+=" $miss"; v[${p}mb]+=" $mb"; v[${p}st]+=" $st"
            # How the empty ticks lie (evenly or in bursts), and for ours
            # where the pictures it left out went.
            [ -f "$out" ] && [ "$cpu" != n/a ] &&
                echo "   $who run $r: $($STATS slots "$out" "$fps"); left out (not grabbed/encoder/recorder/timer ticks): $dr" \
                    >>"$W/slots_${w}x${h}_$fps.txt"
            [ "$p" = o ] && v[og]+=" $g"
            if [ "$p" = o ] && [ -z "$FF_PARAMS" ] && [ -f "$out" ]; then ffmpeg_like "$out" "$fps"; fi
            if [ "$p" = f ] && [ "$diff" = n/a ] && [ -f "$out" ] && [ -f "$W/ours_${w}x${h}_${fps}_1.mp4" ]; then
                diff=$($STATS x264-diff "$W/ours_${w}x${h}_${fps}_1.mp4" "$out")
            fi
        done
    done
    med() { $STATS median $1; }
    ocm=$(med "${v[ocpu]}"); fcm=$(med "${v[fcpu]}")
    cpuratio=$(ratio "$ocm" "$fcm")
    tratio=$(ratio "$(med "${v[otree]}")" "$(med "${v[ftree]}")")
    printf "$ROW" "${w}x${h}@$fps" "$FF_THREADS" "$kbps" "$ocm" "$fcm" "$cpuratio" \
        "$($STATS range ${v[om]}) of $ticks_" "$($STATS range ${v[fm]})" \
        "$($STATS median ${v[omb]})" "$($STATS median ${v[fmb]})" >>"$TABLE"
    printf "$SROW" "${w}x${h}@$fps" "$(med "${v[ox]}")+$(med "${v[os]}")" "$(med "${v[fx]}")+$(med "${v[fs]}")" \
        "$tratio" "$($STATS median ${v[og]})" "$(distinct ${v[ost]})/$(distinct ${v[fst]})" "$diff" >>"$SHARES"
    {
        echo "${w}x${h}@$fps (x264 threads $FF_THREADS; ffmpeg -x264-params $FF_PARAMS)"
        echo "   ours   tree CPU-s/s${v[otree]}; X${v[ox]}; sound${v[os]}; missing${v[om]}; peak MB${v[omb]}"
        echo "   ffmpeg tree CPU-s/s${v[ftree]}; X${v[fx]}; sound${v[fs]}; missing${v[fm]}; peak MB${v[fmb]}"
        cat "$W/slots_${w}x${h}_$fps.txt" 2>/dev/null || true
    } >>"$W/runs.txt"
    unset v
    FF_PARAMS=
done
cat "$TABLE"
echo
echo "CPU above = process tree + X server + sound server shares (each server's CPU during the run less its rate"
echo "with the animated screen alone); tree ratio = without the servers; streams = sound streams (recording + playback) open half way, ours/ffmpeg."
cat "$SHARES"
echo
cat "$W/runs.txt"

# A/V offset and drift: the screen turns white together with a tone every
# FLASH_MS; offset = first tone sample - first white picture as a player
# presents them (positive: the sound comes late), its median over the flashes;
# drift = the change of the offsets' least-squares line from the first flash
# to the last (the phase of each flash in the frame interval averages out).
if [ "$AV_SECONDS" -gt 0 ]; then
    bench_screen_size 1920x1080
    for who in ours ffmpeg; do
        screen_start flashes "$FLASH_MS" $((AV_SECONDS + 8))
        record "$who" 1920 1080 15 "$AV_SECONDS" "$W/av_$who.mp4" >/dev/null
        screen_stop
        [ "$who" = ours ] && ffmpeg_like "$W/av_ours.mp4" 15
    done
    echo
    echo "A/V on 1920x1080@15, $AV_SECONDS s, a flash and a tone every $FLASH_MS ms:"
    echo "  ours:   $($STATS offsets "$W/av_ours.mp4")"
    echo "  ffmpeg: $($STATS offsets "$W/av_ffmpeg.mp4")"
fi
[ "${KEEP:-0}" = 1 ] && echo "work folder: $W"
exit 0
