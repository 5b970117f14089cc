#!/usr/bin/env bash
# Starts or stops a second Xvfb for the screen tests: one 3840x1080 screen shown
# as two RandR monitors side by side, so grabs across monitors can be checked.
#
#   wide-xvfb.sh start|stop
#
# Environment: LUMORA_SERVICES_DIR (state folder), SCREEN_WIDE_DISPLAY (":N").
set -euo pipefail

T=${LUMORA_SERVICES_DIR:?}/screen-wide
D=${SCREEN_WIDE_DISPLAY:?}
pidfile=$T/xvfb.pid
mkdir -p "$T"

alive() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

case ${1:-} in
start)
    if alive; then echo "wide-xvfb: already running on $D"; exit 0; fi
    n=${D#:}
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    Xvfb "$D" -screen 0 3840x1080x24 -noreset -nolisten tcp >"$T/xvfb.log" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 200); do
        DISPLAY=$D xdpyinfo >/dev/null 2>&1 && break
        sleep 0.05
    done
    if ! DISPLAY=$D xdpyinfo >/dev/null 2>&1; then
        echo "wide-xvfb: Xvfb did not come up on $D" >&2
        cat "$T/xvfb.log" >&2
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
        exit 1
    fi
    DISPLAY=$D xsetroot -solid '#3a6ea5'
    DISPLAY=$D xrandr --setmonitor left 1920/508x1080/286+0+0 none
    DISPLAY=$D xrandr --setmonitor right 1920/508x1080/286+1920+0 none
    echo "wide-xvfb: on $D (pid $(cat "$pidfile"))"
    ;;
stop)
    if alive; then
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
        echo "wide-xvfb: stopped (pid $pid)"
    fi
    rm -f "$pidfile"
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
