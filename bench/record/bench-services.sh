# Sourced by the recording benchmarks: starts Xvfb, the test PulseAudio and a
# session bus in the work folder $W on the caller's display
# (LUMORA_BENCH_DISPLAY, ":N" or "N", which must be free) or else a free one
# (the first one from $1 on with no server, socket or lock), with the pipe
# source as the microphone, and stops them (and $SCREEN_PID) on exit. The bus
# stands for the desktop's: without one, Qt's first use of it forks
# dbus-launch from the recorder while it starts. The scripts make $W in the
# caller's folder LUMORA_BENCH_DIR (else /tmp): bench_work_dir.

# bench_work_dir <name>: a fresh work folder of this run (printed).
bench_work_dir() {
    mkdir -p "${LUMORA_BENCH_DIR:-/tmp}"
    mktemp -d "${LUMORA_BENCH_DIR:-/tmp}/lumora-$1.XXXXXX"
}

# bench_free_display <first>: a display number from first on (wrapping to
# 100) that no X server holds: no lock file and no socket.
bench_free_display() {
    local n
    for n in $(seq "$1" 999) $(seq 100 $(($1 - 1))); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            echo "$n"
            return 0
        fi
    done
    echo "bench: no free X display" >&2
    return 1
}

# bench_pick_display <first>: the caller's display when one is named (an
# error when a server holds it), else a free one from first on.
bench_pick_display() {
    if [ -z "${LUMORA_BENCH_DISPLAY:-}" ]; then
        bench_free_display "$1"
        return
    fi
    local n=${LUMORA_BENCH_DISPLAY#:}
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
        echo "bench: display :$n (LUMORA_BENCH_DISPLAY) is held by another server" >&2
        return 1
    fi
    echo "$n"
}

# bench_use_display <n>: the display the services and recorders use.
bench_use_display() {
    export LUMORA_TEST_DISPLAY=:$1
    export DISPLAY=$LUMORA_TEST_DISPLAY
}

# bench_x264_args <bit/s> <x264 threads> <x264 params>: X264_ARGS, ffmpeg's
# libx264 with the program's bit rate (its kbit/s, capped over a two-second
# buffer as the encoder does) and x264 settings.
bench_x264_args() {
    local kbps=$(($1 / 1024))  # the program's kbit/s of x264
    X264_ARGS=(-c:v libx264 -preset superfast -threads "$2" -x264-params "$3"
               -b:v "${kbps}k" -maxrate "${kbps}k" -bufsize "$((kbps * 2))k" -pix_fmt yuv420p)
}

# bench_ffmpeg_cmd <w> <h> <fps> <bit/s> <x264 threads> <x264 params> <seconds>
# <out>: FFMPEG_CMD, the peer a Linux user would run on this screen and sound
# (x11grab + pulse, libx264 + aac) with the program's bit rate and x264
# settings; its capture times kept, so missing frames count alike.
bench_ffmpeg_cmd() {
    bench_x264_args "$4" "$5" "$6"
    FFMPEG_CMD=(ffmpeg -nostdin -y -loglevel error
                -f x11grab -framerate "$3" -video_size "$1x$2" -i "$DISPLAY+0,0"
                -f pulse -sample_rate 48000 -channels 1 -i default
                "${X264_ARGS[@]}"
                -fps_mode passthrough -enc_time_base:v -1 -c:a aac -b:a 64k -t "$7" "$8")
}

bench_services_start() {
    SERVICES="$HERE/../../scripts/test-services"
    export LUMORA_SERVICES_DIR=$W/svc
    local n
    n=$(bench_pick_display "${1:-700}")
    bench_use_display "$n"
    trap bench_services_stop EXIT
    "$SERVICES" start xvfb >/dev/null
    "$SERVICES" start pulse >/dev/null
    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
    BUS_PID=${bus##*$'\n'}
    export PULSE_SERVER=unix:$W/svc/pa/native
    export LUMORA_TEST_MIC_FIFO=$W/svc/pa/mic.fifo
    export XDG_RUNTIME_DIR=$W/svc/pa/run
    pactl set-default-source test_mic
}

# bench_screen_size <WxH>: the X screen anew at that size, on the same
# display unless another server took it meanwhile.
bench_screen_size() {
    "$SERVICES" stop xvfb >/dev/null || true
    local n
    n=$(bench_pick_display "${LUMORA_TEST_DISPLAY#:}")
    bench_use_display "$n"
    LUMORA_TEST_SCREEN=$1x24 "$SERVICES" start xvfb >/dev/null
}

bench_services_stop() {
    [ -n "${BUS_PID:-}" ] && kill "$BUS_PID" 2>/dev/null || true
    [ -n "${SCREEN_PID:-}" ] && kill "$SCREEN_PID" 2>/dev/null || true
    "$SERVICES" stop pulse >/dev/null || true
    "$SERVICES" stop xvfb >/dev/null || true
    [ "${KEEP:-0}" = 1 ] || rm -rf "$W"
}
