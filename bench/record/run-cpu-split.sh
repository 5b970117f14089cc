#!/usr/bin/env bash
# Where one recording of the program's pipeline (record_bench) spends its CPU
# and memory, on the animated screen and tone of the recording benchmark:
#   - CPU-s per recorded second of each thread (by name; x264's workers carry
#     the name of the thread that made them), user and system apart, the
#     context switches a second (voluntary: wake-ups; involuntary: preempted),
#     from /proc/<pid>/task/*/stat and status between second 3 and two
#     thirds of the recording, and with perf the migrations between cores and
#     page faults a second of each thread in the same span;
#   - with perf (when installed) the samples of the same span by library and
#     the top functions, and by thread;
#   - then the resident memory by mapping (libraries, heap,
#     other anonymous memory) from /proc/<pid>/smaps, and smaps_rollup;
#   - x264 on the recording's own pictures offline: the file decoded (on the
#     fixture cores) and encoded again on CORES by ffmpeg's libx264 with the
#     file's x264 settings and bit rate, as fast as it goes; x264's CPU a
#     picture there against its CPU a picture live (its share of the perf
#     samples times the threads' total, over the file's pictures a second):
#     the live surplus. A decoded copy has lost detail and noise that x264
#     spends effort on, so for our recorder the same is done with the very
#     pictures the grab handed to the encoder in the last third of the
#     recording (after the measured span, written by record_bench): the
#     surplus over them is what being fed live costs x264; and once more
#     with those pictures handed to x264 at the recording's frame rate (ffmpeg
#     -re), so that the encoder waits between pictures as it does live: the
#     surplus left over that is what our way of feeding it costs;
#   - then the same of ffmpeg recording the same screen and tone with the x264
#     threads and settings of our file (PEER=none leaves it out), so that
#     x264's own share of each is seen side by side.
# With runs above 1 the two recorders take turns (the order alternates) and a
# table of the medians follows; the detailed tables are those of the first
# pair.
#
#   bench/record/run-cpu-split.sh <bin folder> [seconds=30] [WxH@fps=1920x1080@30] [runs=1]
#
# Environment: CORES (default: the cores this script was started on), FIXTURE_CORES
# (default: the others), QUALITY (default Standard), PEER (ffmpeg or none), KEEP=1
# (keeps the work folder: the recordings and a perf record of each).
# LUMORA_BENCH_DIR: where the run's work folder is made (default /tmp);
# LUMORA_BENCH_DISPLAY: the X display of its Xvfb (default: a free one).
set -euo pipefail

BIN=$(cd "${1:?usage: $0 <bin folder> [seconds] [WxH@fps] [runs]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
PY=$(python3 -c 'import sys; print(sys.executable)')
STATS="$PY $HERE/recstats.py"
SECS=${2:-30}
SPEC=${3:-1920x1080@30}
RUNS=${4:-1}
QUALITY=${QUALITY:-Standard}
size=${SPEC%%@*}; fps=${SPEC##*@}; w=${size%x*}; h=${size#*x}
NCPU=$(nproc --all)
CORES=${CORES:-$(taskset -pc $$ | sed 's/.*: *//')}
if [ -z "${FIXTURE_CORES:-}" ]; then
    FIXTURE_CORES=$("$PY" -c "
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
HAVE_PERF=0
command -v perf >/dev/null && HAVE_PERF=1
PEER=${PEER:-ffmpeg}
command -v ffmpeg >/dev/null || PEER=none

. "$HERE/bench-services.sh"
W=$(bench_work_dir cpu-split)
mkdir -p "$W/bin"
cp "$BIN/record_bench" "$BIN/bench_screen" "$BIN/setting.ini" "$W/bin/"
ldd "$BIN/record_bench" | awk -v bin="$BIN/" 'index($3, bin) == 1 { print $3 }' | xargs -r cp -t "$W/bin/"
export LUMORA_TEST_SCREEN=${w}x${h}x24
bench_services_start $((700 + $$ % 200))

DIV=$(sed -n "s/^bpsScale${QUALITY}Quality=//p" "$W/bin/setting.ini" | tr -d '\r')
rate=$((w * h * 12 * fps / DIV))
echo "cpu split: ${w}x${h}@$fps, $SECS s, $RUNS run(s) a recorder, on cores $CORES (fixtures on $FIXTURE_CORES);" \
     "$NCPU cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# threads <pid>: "<tid> <name> <utime> <stime> <voluntary> <involuntary>" a
# line, read in one process (a fork a file takes seconds on a loaded machine).
threads() {
    "$PY" - "$1" <<'PY'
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

# perf_share <perf data> <file>: libx264's share of the samples (0..1) into file.
perf_share() {
    perf report -i "$1" --stdio --sort dso 2>/dev/null | grep -v '^#' | grep -v '^$' >"$W/dso.txt" || true
    awk '$2 ~ /^libx264/ { sub("%", "", $1); s += $1 } END { print s / 100 }' "$W/dso.txt" >"$2"
}

STAT_EVENTS=task-clock,context-switches,cpu-migrations,page-faults

# measure <label> <command...>: runs the command as the recorder on the
# animated screen and prints its thread, perf and memory tables; leaves the
# threads' CPU-s/s in $W/<label>.total, libx264's share of the samples in
# $W/<label>.x264 and the peak RSS in MB in $W/<label>.hwm.
measure() {
    local label=$1
    shift
    local data=$W/$label.perf.data
    rm -f "$data" "$W/$label.stat.csv" "$W/$label.x264"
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
    local PERF= STAT=
    if [ "$HAVE_PERF" = 1 ]; then
        perf record -q -F 999 -p "$REC" -o "$data" -- sleep "$span" >/dev/null 2>&1 &
        PERF=$!
        perf stat --per-thread -x, -e "$STAT_EVENTS" -o "$W/$label.stat.csv" -p "$REC" -- sleep "$span" \
            >/dev/null 2>&1 &
        STAT=$!
    fi
    sleep "$(awk "BEGIN { d = $t0 + $span - $(date +%s.%N); print (d > 0 ? d : 0) }")"
    threads "$REC" >"$W/t1.txt"
    local t1; t1=$(date +%s.%N)
    cat "/proc/$REC/smaps_rollup" >"$W/rollup.txt" 2>/dev/null || true
    cat "/proc/$REC/smaps" >"$W/smaps.txt" 2>/dev/null || true
    grep -E '^(VmRSS|VmHWM|RssAnon|RssFile|Threads)' "/proc/$REC/status" >"$W/status.txt" 2>/dev/null || true
    awk '/^VmHWM/ { printf "%.0f\n", $2 / 1024 }' "$W/status.txt" >"$W/$label.hwm"
    [ -n "$PERF" ] && wait "$PERF" 2>/dev/null || true
    [ -n "$STAT" ] && wait "$STAT" 2>/dev/null || true
    wait "$REC" || true
    kill "$SCREEN_PID" 2>/dev/null || true
    wait "$SCREEN_PID" 2>/dev/null || true
    SCREEN_PID=

    echo "cpu split: $label ${w}x${h}@$fps on cores $CORES (fixtures on $FIXTURE_CORES)$(head -c 300 "$W/rec.out" | tr '\n' ' ' | sed 's/^./, &/')"
    HZ=$(getconf CLK_TCK)
    "$PY" - "$W/t0.txt" "$W/t1.txt" "$(awk "BEGIN { print $t1 - $t0 }")" "$HZ" "$W/$label.total" \
        "$W/$label.stat.csv" <<'PY'
import collections, os, sys
def load(path):
    rows = {}
    for line in open(path):
        tid, name, u, s, vol, inv = line.split()
        rows[tid] = (name, int(u), int(s), int(vol), int(inv))
    return rows
a, b, secs, hz = load(sys.argv[1]), load(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
# perf stat --per-thread: "<comm>-<tid>,<value>,<unit>,<event>,..."
perf = collections.defaultdict(dict)
if os.path.exists(sys.argv[6]):
    for line in open(sys.argv[6]):
        f = line.strip().split(',')
        if len(f) < 4 or '-' not in f[0]:
            continue
        try:
            perf[f[0].rsplit('-', 1)[1]][f[3]] = float(f[1])
        except ValueError:
            pass
by = collections.OrderedDict()
for tid, (name, u, s, vol, inv) in b.items():
    u0, s0, v0, i0 = a.get(tid, (name, 0, 0, 0, 0))[1:]
    e = by.setdefault(name, [0, 0, 0, 0, 0, 0, 0])
    e[0] += 1; e[1] += u - u0; e[2] += s - s0; e[3] += vol - v0; e[4] += inv - i0
    e[5] += perf[tid].get('cpu-migrations', 0); e[6] += perf[tid].get('page-faults', 0)
print('| thread          | n  | user CPU-s/s | sys CPU-s/s | total | wake-ups/s | preempted/s | migrations/s | faults/s |')
print('|-----------------|----|--------------|-------------|-------|------------|-------------|--------------|----------|')
tot = [0] * 6
for name, (n, u, s, vol, inv, mig, flt) in sorted(by.items(), key=lambda kv: -(kv[1][1] + kv[1][2])):
    print('| %-15s | %2d | %12.3f | %11.3f | %5.3f | %10.0f | %11.0f | %12.0f | %8.0f |' % (
        name, n, u / hz / secs, s / hz / secs, (u + s) / hz / secs, vol / secs, inv / secs, mig / secs, flt / secs))
    for i, v in enumerate((u, s, vol, inv, mig, flt)):
        tot[i] += v
print('| %-15s |    | %12.3f | %11.3f | %5.3f | %10.0f | %11.0f | %12.0f | %8.0f |' % (
    'all', tot[0] / hz / secs, tot[1] / hz / secs, (tot[0] + tot[1]) / hz / secs, tot[2] / secs, tot[3] / secs,
    tot[4] / secs, tot[5] / secs))
open(sys.argv[5], 'w').write('%.4f\n' % ((tot[0] + tot[1]) / hz / secs))
PY
    if [ -f "$data" ]; then
        perf_share "$data" "$W/$label.x264"
        echo
        echo "perf samples by library (share of the process's samples):"
        head -15 "$W/dso.txt"
        echo
        echo "top functions:"
        perf report -i "$data" --stdio --sort dso,sym 2>/dev/null | grep -v '^#' | grep -v '^$' | head -25 || true
        echo
        echo "by thread and library:"
        perf report -i "$data" --stdio --sort comm,dso 2>/dev/null | grep -v '^#' | grep -v '^$' | head -20 || true
    fi
    echo
    echo "resident memory at two thirds ($(tr '\n' ' ' <"$W/status.txt")):"
    "$PY" - "$W/smaps.txt" <<'PY'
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

# encode_offline <label> <pictures> <source command...>: one encode on CORES,
# by ffmpeg's libx264 with the x264 threads and settings of our file
# (FF_THREADS, FF_PARAMS) and our bit rate, of the first pictures (0: all) of
# the I420 pictures the source command writes; prints "<x264 CPU-s>
# <pictures> <context switches> <migrations> <page faults>".
encode_offline() {
    local label=$1 frames=$2
    shift 2
    local out=$W/$label.offline.mp4 data=$W/$label.offline.perf.data stat=$W/$label.offline.stat.csv
    rm -f "$out" "$data" "$stat"
    local limit=()
    [ "$frames" -gt 0 ] && limit=(-frames:v "$frames")
    local pace=()
    [ -n "$PACED" ] && pace=(-re)
    bench_x264_args "$rate" "$FF_THREADS" "$FF_PARAMS"
    # The source ends with a broken pipe when only the first pictures are taken.
    (set +o pipefail
     "$@" 2>/dev/null | taskset -c "$CORES" perf record -q -F 999 -o "$data" -- \
        perf stat -x, -e "$STAT_EVENTS" -o "$stat" -- \
        ffmpeg -nostdin -v error -y "${pace[@]}" -f rawvideo -pix_fmt yuv420p -video_size "${w}x${h}" -framerate "$fps" -i - \
        "${X264_ARGS[@]}" "${limit[@]}" "$out" >/dev/null 2>"$W/offline.err") || return 1
    perf_share "$data" "$W/share.txt"
    "$PY" - "$stat" "$(cat "$W/share.txt")" "$($STATS rate "$out" | cut -d' ' -f1)" <<'PY'
import sys
v = {}
for line in open(sys.argv[1]):
    f = line.strip().split(',')
    if len(f) >= 3 and not line.startswith('#'):
        try:
            v[f[2]] = float(f[0])
        except ValueError:
            pass
print('%.4f %s %d %d %d' % (v.get('task-clock', 0) / 1000.0 * float(sys.argv[2]), sys.argv[3],
                            v.get('context-switches', 0), v.get('cpu-migrations', 0), v.get('page-faults', 0)))
PY
}

# offline <label> <file> [raw [paced]]: x264 on the file's own pictures, decoded on
# the fixture cores (or, with raw, the I420 pictures the file holds; with
# paced, handed over at the frame rate rather than as fast as it goes); prints
# the x264 CPU a picture and the encoder's switches and migrations, and
# leaves the x264 CPU-s a picture in $W/<label>.off. The first pictures are
# encoded once more on their own and their cost taken off (the encoder's
# start and its first picture, which a live span does not hold).
OFFLINE_START=10
PACED=
offline() {
    local label=$1 file=$2 raw=${3:-}
    PACED=${4:-}
    rm -f "$W/$label.off"
    [ "$HAVE_PERF" = 1 ] || { echo "no perf: no x264 share"; return 0; }
    [ -s "$file" ] || { echo "no pictures in $file"; return 0; }
    local source=(taskset -c "$FIXTURE_CORES" ffmpeg -nostdin -v fatal -i "$file" -map 0:v:0 -fps_mode passthrough
                  -f rawvideo -pix_fmt yuv420p -)
    [ -n "$raw" ] && source=(cat "$file")
    local all start
    all=$(encode_offline "$label" 0 "${source[@]}") &&
        start=$(encode_offline "$label-start" "$OFFLINE_START" "${source[@]}") || {
        echo "$label failed: $(tail -3 "$W/offline.err" | tr '\n' ' ')"
        return 0
    }
    read -r cpu n cs mig flt <<<"$all"
    read -r cpu0 n0 _ <<<"$start"
    if [ "$n" -le "$n0" ]; then
        echo "$n pictures: too few"
        return 0
    fi
    awk -v c="$cpu" -v n="$n" -v c0="$cpu0" -v n0="$n0" -v cs="$cs" -v mig="$mig" -v flt="$flt" -v o="$W/$label.off" 'BEGIN {
        per = (c - c0) / (n - n0)
        printf "%.6f\n", per > o
        printf "%d pictures (%d at the start taken off): x264 %.2f ms a picture; a picture %.2f context switches,", n, n0, per * 1000, cs / n
        printf " %.3f migrations, %.1f page faults\n", mig / n, flt / n }'
    [ -n "$raw" ] || echo "   x264 options offline against the file's: $($STATS x264-diff "$file" "$W/$label.offline.mp4")"
}

# live_row <label> <file>: "<total> <x264 CPU-s/s> <live s a picture> <offline s a
# picture> <missing> <ticks> <peak MB> <raw offline s a picture> <raw paced s a
# picture>" of the run just measured.
live_row() {
    local label=$1 file=$2
    local total x264 off hwm pics miss ticks raw paced
    total=$(cat "$W/$label.total" 2>/dev/null || echo n/a)
    x264=$(cat "$W/$label.x264" 2>/dev/null || echo n/a)
    off=$(cat "$W/$label.off" 2>/dev/null || echo n/a)
    raw=$(cat "$W/$label-raw.off" 2>/dev/null || echo n/a)
    paced=$(cat "$W/$label-paced.off" 2>/dev/null || echo n/a)
    hwm=$(cat "$W/$label.hwm" 2>/dev/null || echo n/a)
    read -r _ pics <<<"$($STATS rate "$file")"
    read -r miss ticks _ <<<"$($STATS missing "$file" "$fps")"
    awk -v t="$total" -v x="$x264" -v o="$off" -v p="$pics" -v m="$miss" -v k="$ticks" -v r="$hwm" -v w="$raw" -v q="$paced" 'BEGIN {
        if (x == "n/a" || p <= 0) { print t, "n/a", "n/a", o, m, k, r, w, q; exit }
        printf "%.4f %.4f %.6f %s %s %s %s %s %s\n", t, t * x, t * x / p, o, m, k, r, w, q }'
}

# run_one <ours|ffmpeg> <run>: one recording, its offline encode and its row.
FF_THREADS=; FF_PARAMS=
run_one() {
    local who=$1 r=$2 file=$W/${1}_$2.mp4
    rm -f "$W/$who-raw.off" "$W/$who-paced.off"
    if [ "$who" = ours ]; then
        # The pictures x264 gets from a second after the measured span on.
        measure ours "$W/bin/record_bench" 0 0 "$w" "$h" "$fps" "$rate" "$SECS" "$file" "$W/raw.yuv" \
            $((SECS * 2 / 3 + 1))
        # The peer a user would pick, with the x264 threads and settings of our file.
        [ -n "$FF_PARAMS" ] || read -r FF_THREADS FF_PARAMS <<<"$($STATS ffmpeg-x264 "$file" "$fps")"
    else
        bench_ffmpeg_cmd "$w" "$h" "$fps" "$rate" "$FF_THREADS" "$FF_PARAMS" "$SECS" "$file"
        measure ffmpeg "${FFMPEG_CMD[@]}"
        [ "$r" = 1 ] && echo && echo "x264 options against ours: $($STATS x264-diff "$W/ours_1.mp4" "$file")"
    fi
    echo
    echo "x264 offline on the pictures of $who's file: $(offline "$who" "$file")"
    if [ "$who" = ours ]; then
        echo "x264 offline on the pictures the grab handed to it: $(offline ours-raw "$W/raw.yuv" raw)"
        echo "   the same at the frame rate: $(offline ours-paced "$W/raw.yuv" raw paced)"
        rm -f "$W/raw.yuv"
    fi
    echo "$r $who $(live_row "$who" "$file")" >>"$W/runs.txt"
}

: >"$W/runs.txt"
for r in $(seq 1 "$RUNS"); do
    order="ours ffmpeg"
    [ $((r % 2)) = 0 ] && order="ffmpeg ours"
    [ "$PEER" = ffmpeg ] || order=ours
    for who in $order; do
        if [ "$r" = 1 ]; then
            run_one "$who" "$r"
            echo
        else
            run_one "$who" "$r" >>"$W/details.txt"
        fi
    done
done

echo "runs (CPU-s/s of the recorder's threads; x264's part from its share of the perf samples; s a picture):"
echo "run who total x264 live offline missing ticks peakMB offline-raw offline-raw-paced"
cat "$W/runs.txt"
echo
"$PY" - "$W/runs.txt" "${w}x${h}@$fps" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    rows.setdefault(f[1], []).append(f[2:])
def med(who, i):
    v = [float(r[i]) for r in rows.get(who, []) if len(r) > i and r[i] != 'n/a']
    return statistics.median(v) if v else None
def surplus(who, i):
    # The surplus of each run, then their median: a run and its offline
    # encodes share the machine's load of the moment.
    v = [float(r[2]) / float(r[i]) - 1 for r in rows[who]
         if len(r) > i and 'n/a' not in (r[2], r[i]) and float(r[i]) > 0]
    return statistics.median(v) if v else None
def fmt(v, pattern):
    return pattern % v if v is not None else 'n/a'
print('x264 a picture live and offline: on the decoded file, and on the pictures the grab handed to x264 (ours),')
print('as fast as it goes and at the frame rate (paced).')
print('| case          | recorder | runs | CPU-s/s | x264 CPU-s/s | live    | decoded | surplus | grabbed | surplus '
      '| paced   | surplus | the rest | rest/all | missing | peak MB |')
print('|---------------|----------|------|---------|--------------|---------|---------|---------|---------|---------'
      '|---------|---------|----------|----------|---------|---------|')
res = {}
for who in ('ours', 'ffmpeg'):
    if who not in rows:
        continue
    total, x264, live, off, raw, paced = (med(who, 0), med(who, 1), med(who, 2), med(who, 3), med(who, 7),
                                          med(who, 8))
    rest = total - x264 if None not in (total, x264) else None
    miss = sorted(int(r[4]) for r in rows[who] if r[4] != 'n/a') or ['n/a']
    res[who] = total
    ms = lambda v: fmt(v if v is None else v * 1000, '%.2f ms')
    pc = lambda v: fmt(v if v is None else v * 100, '%+.1f %%')
    print('| %-13s | %-8s | %4d | %7s | %12s | %7s | %7s | %7s | %7s | %7s | %7s | %7s | %8s | %8s | %7s | %7s |' % (
        sys.argv[2], who, len(rows[who]), fmt(total, '%.3f'), fmt(x264, '%.3f'), ms(live), ms(off),
        pc(surplus(who, 3)), ms(raw), pc(surplus(who, 7)), ms(paced), pc(surplus(who, 8)), fmt(rest, '%.3f'),
        fmt(None if None in (rest, total) else rest / total * 100, '%.1f %%'),
        miss[0] if miss[0] == miss[-1] else '%s-%s' % (miss[0], miss[-1]), fmt(med(who, 6), '%.0f')))
if 'ours' in res and 'ffmpeg' in res and res['ffmpeg']:
    print('ours/ffmpeg (medians of CPU-s/s): %.2f' % (res['ours'] / res['ffmpeg']))
PY
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $W"; fi
