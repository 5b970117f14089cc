#!/usr/bin/env bash
# Where one recording of the program's pipeline (record_bench) spends its CPU
# and memory, on the animated screen and tone of the recording benchmark:
#   - CPU-s per recorded second of each thread (by name; x264's workers carry
#     the name of the thread that made them), user and system apart, and the
#     context switches a second (voluntary: wake-ups; involuntary: preempted),
#     from /proc/<pid>/task/*/stat and status between second 3 and two
#     thirds of the recording;
#   - with perf (when installed) the samples of the same span by library and
#     the top functions, and by thread;
#   - then the resident memory by mapping (libraries, heap,
#     other anonymous memory) from /proc/<pid>/smaps, and smaps_rollup;
#   - then the same tables of ffmpeg recording the same screen and tone with
#     the x264 threads and settings of our file (PEER=none leaves it out), so
#     that x264's own share of each is seen side by side.
#
#   bench/record/run-cpu-split.sh <bin folder> [seconds=30] [WxH@fps=1920x1080@30]
#
# Environment: CORES (default: the cores this script was started on), FIXTURE_CORES
# (default: the others), QUALITY (default Standard), PEER (ffmpeg or none), KEEP=1
# (keeps the work folder: the two recordings and a perf record of each).
# LUMORA_BENCH_DIR: where the run's work folder is made (default /tmp);
# LUMORA_BENCH_DISPLAY: the X display of its Xvfb (default: a free one).
set -euo pipefail

BIN=$(cd "${1:?usage: $0 <bin folder> [seconds] [WxH@fps]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SECS=${2:-30}
SPEC=${3:-1920x1080@30}
QUALITY=${QUALITY:-Standard}
size=${SPEC%%@*}; fps=${SPEC##*@}; w=${size%x*}; h=${size#*x}
NCPU=$(nproc --all)
CORES=${CORES:-$(taskset -pc $$ | sed 's/.*: *//')}
if [ -z "${FIXTURE_CORES:-}" ]; then
    FIXTURE_CORES=$(python3 -c "
import sys
def cores(s):
    out = set()
    for part in s.split(','):
        a, _, b = part.partition('-')
        out.update(range(int(a), int(b or a) + 1))
    return out
rest = sorted(set(range(int(sys.argv[2]))) - cores(sys.argv[1]))
print(','.join(map(str, rest)) or sys.argv[1])" "$CORES" "$NCPU")
fi
taskset -pc "$FIXTURE_CORES" $$ >/dev/null

. "$HERE/bench-services.sh"
W=$(bench_work_dir cpu-split)
mkdir -p "$W/bin"
cp "$BIN/record_bench" "$BIN/bench_screen" "$BIN/setting.ini" "$W/bin/"
ldd "$BIN/record_bench" | awk -v bin="$BIN/" 'index($3, bin) == 1 { print $3 }' | xargs -r cp -t "$W/bin/"
export LUMORA_TEST_SCREEN=${w}x${h}x24
bench_services_start $((700 + $$ % 200))

DIV=$(sed -n "s/^bpsScale${QUALITY}Quality=//p" "$W/bin/setting.ini" | tr -d '\r')
rate=$((w * h * 12 * fps / DIV))

# threads <pid>: "<tid> <name> <utime> <stime> <voluntary> <involuntary>" a
# line, read in one process (a fork a file takes seconds on a loaded machine).
threads() {
    python3 - "$1" <<'PY'
import os, sys
base = '/proc/%s/task' % sys.argv[1]
for tid in os.listdir(base) if os.path.isdir(base) else []:
    try:
        stat = open('%s/%s/stat' % (base, tid)).read()
        name = stat[stat.index('(') + 1:stat.rindex(')')].replace(' ', '_')
        # Fields after the parenthesised name: utime is the 14th, stime the 15th.
        rest = stat[stat.rindex(')') + 2:].split()
        status = dict(l.split(':', 1) for l in open('%s/%s/status' % (base, tid)) if ':' in l)
    except (OSError, ValueError):
        continue  # the thread ended meanwhile
    print(tid, name, rest[11], rest[12], status['voluntary_ctxt_switches'].strip(),
          status['nonvoluntary_ctxt_switches'].strip())
PY
}

# measure <label> <command...>: runs the command as the recorder on the
# animated screen and prints its thread, perf and memory tables.
measure() {
    local label=$1
    shift
    local data=$W/$label.perf.data
    rm -f "$data"
    "$W/bin/bench_screen" animate $((SECS + 6)) >"$W/screen.out" 2>&1 &
    SCREEN_PID=$!
    sleep 1
    taskset -c "$CORES" "$@" >"$W/rec.out" 2>"$W/rec.err" &
    local REC=$!
    sleep 3
    threads "$REC" >"$W/t0.txt"
    local t0; t0=$(date +%s.%N)
    # The CPU span ends at two thirds of the recording, the memory is read
    # after it (on a loaded machine that read takes seconds).
    local span=$((SECS * 2 / 3 - 3))
    local PERF=
    if command -v perf >/dev/null; then
        perf record -q -F 999 -p "$REC" -o "$data" -- sleep "$span" >/dev/null 2>&1 &
        PERF=$!
    fi
    sleep "$(awk "BEGIN { d = $t0 + $span - $(date +%s.%N); print (d > 0 ? d : 0) }")"
    threads "$REC" >"$W/t1.txt"
    local t1; t1=$(date +%s.%N)
    cat "/proc/$REC/smaps_rollup" >"$W/rollup.txt" 2>/dev/null || true
    cat "/proc/$REC/smaps" >"$W/smaps.txt" 2>/dev/null || true
    grep -E '^(VmRSS|VmHWM|RssAnon|RssFile|Threads)' "/proc/$REC/status" >"$W/status.txt" 2>/dev/null || true
    [ -n "$PERF" ] && wait "$PERF" 2>/dev/null || true
    wait "$REC" || true
    kill "$SCREEN_PID" 2>/dev/null || true
    wait "$SCREEN_PID" 2>/dev/null || true
    SCREEN_PID=

    echo "cpu split: $label ${w}x${h}@$fps on cores $CORES (fixtures on $FIXTURE_CORES)$(head -c 300 "$W/rec.out" | tr '\n' ' ' | sed 's/^./, &/')"
    HZ=$(getconf CLK_TCK)
    python3 - "$W/t0.txt" "$W/t1.txt" "$(awk "BEGIN { print $t1 - $t0 }")" "$HZ" "$W/$label.total" <<'PY'
import collections, sys
def load(path):
    rows = {}
    for line in open(path):
        tid, name, u, s, vol, inv = line.split()
        rows[tid] = (name, int(u), int(s), int(vol), int(inv))
    return rows
a, b, secs, hz = load(sys.argv[1]), load(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
by = collections.OrderedDict()
for tid, (name, u, s, vol, inv) in b.items():
    u0, s0, v0, i0 = a.get(tid, (name, 0, 0, 0, 0))[1:]
    e = by.setdefault(name, [0, 0, 0, 0, 0])
    e[0] += 1; e[1] += u - u0; e[2] += s - s0; e[3] += vol - v0; e[4] += inv - i0
print('| thread          | n  | user CPU-s/s | sys CPU-s/s | total | wake-ups/s | preempted/s |')
print('|-----------------|----|--------------|-------------|-------|------------|-------------|')
tot = [0, 0, 0, 0]
for name, (n, u, s, vol, inv) in sorted(by.items(), key=lambda kv: -(kv[1][1] + kv[1][2])):
    print('| %-15s | %2d | %12.3f | %11.3f | %5.3f | %10.0f | %11.0f |' % (
        name, n, u / hz / secs, s / hz / secs, (u + s) / hz / secs, vol / secs, inv / secs))
    tot[0] += u; tot[1] += s; tot[2] += vol; tot[3] += inv
print('| %-15s |    | %12.3f | %11.3f | %5.3f | %10.0f | %11.0f |' % (
    'all', tot[0] / hz / secs, tot[1] / hz / secs, (tot[0] + tot[1]) / hz / secs, tot[2] / secs, tot[3] / secs))
open(sys.argv[5], 'w').write('%.4f\n' % ((tot[0] + tot[1]) / hz / secs))
PY
    if [ -f "$data" ]; then
        echo
        echo "perf samples by library (share of the process's samples):"
        perf report -i "$data" --stdio --sort dso 2>/dev/null | grep -v '^#' | grep -v '^$' >"$W/dso.txt" || true
        head -15 "$W/dso.txt"
        awk '$2 ~ /^libx264/ { sub("%", "", $1); print $1 / 100 }' "$W/dso.txt" >"$W/$label.x264"
        echo
        echo "top functions:"
        perf report -i "$data" --stdio --sort dso,sym 2>/dev/null | grep -v '^#' | grep -v '^$' | head -25 || true
        echo
        echo "by thread and library:"
        perf report -i "$data" --stdio --sort comm,dso 2>/dev/null | grep -v '^#' | grep -v '^$' | head -20 || true
    fi
    echo
    echo "resident memory at two thirds ($(tr '\n' ' ' <"$W/status.txt")):"
    python3 - "$W/smaps.txt" <<'PY'
import collections, sys
rss = collections.Counter()
name = None
for line in open(sys.argv[1]):
    parts = line.split()
    if not parts:
        continue
    if '-' in parts[0] and len(parts) >= 5 and ':' not in parts[0]:
        path = parts[5] if len(parts) > 5 else ''
        if not path:
            name = 'anonymous'
        elif path.startswith('['):
            name = path
        else:
            base = path.rsplit('/', 1)[-1]
            for key in ('libQt5', 'libx264', 'libav', 'libsw', 'libpulse', 'libX', 'libxcb', 'libicu',
                        'libstdc++', 'libc.so', 'libyuv', 'libfaac', 'libgl', 'libGL', 'libLLVM', 'libmesa',
                        'libdrm', 'libgallium', 'libfontconfig', 'libfreetype', 'libharfbuzz', 'libglib',
                        'libgio', 'libgobject', 'libdbus'):
                if base.startswith(key):
                    base = key + '*'
                    break
            name = base if '/lumora' in path or '/tmp/' in path else ('lib ' + base if '.so' in base else base)
    elif parts[0] == 'Rss:':
        rss[name] += int(parts[1])
total = sum(rss.values())
print('| mapping                         | RSS MB |')
print('|---------------------------------|--------|')
for name, kb in rss.most_common(25):
    print('| %-31s | %6.1f |' % (name[:31], kb / 1024))
print('| %-31s | %6.1f |' % ('all', total / 1024))
PY
    echo
    grep -E '^(Rss|Pss|Anonymous|Shared|Private)' "$W/rollup.txt" | tr -s ' ' | paste -sd' '
}

measure record_bench "$W/bin/record_bench" 0 0 "$w" "$h" "$fps" "$rate" "$SECS" "$W/split.mp4"
# The peer a user would pick, with the x264 threads and settings of our file.
if [ "${PEER:-ffmpeg}" = ffmpeg ] && command -v ffmpeg >/dev/null; then
    read -r ff_threads ff_params <<<"$(python3 "$HERE/recstats.py" ffmpeg-x264 "$W/split.mp4" "$fps")"
    bench_ffmpeg_cmd "$w" "$h" "$fps" "$rate" "$ff_threads" "$ff_params" "$SECS" "$W/split_ffmpeg.mp4"
    echo
    measure ffmpeg "${FFMPEG_CMD[@]}"
    echo
    echo "x264 options against ours: $(python3 "$HERE/recstats.py" x264-diff "$W/split.mp4" "$W/split_ffmpeg.mp4")"
    # x264's CPU is its share of the perf samples times the threads' total.
    if [ -s "$W/record_bench.x264" ] && [ -s "$W/ffmpeg.x264" ]; then
        awk -v ot="$(cat "$W/record_bench.total")" -v ox="$(cat "$W/record_bench.x264")" \
            -v ft="$(cat "$W/ffmpeg.total")" -v fx="$(cat "$W/ffmpeg.x264")" 'BEGIN {
            printf "CPU-s/s: ours %.3f (x264 %.3f, the rest %.3f), ffmpeg %.3f (x264 %.3f, the rest %.3f)\n",
                   ot, ot * ox, ot * (1 - ox), ft, ft * fx, ft * (1 - fx)
            printf "ours/ffmpeg %.2f; x264 alone against ffmpeg %.2f (the ratio with nothing but the encoder)\n",
                   ot / ft, ot * ox / ft }'
    fi
fi
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $W"; fi
