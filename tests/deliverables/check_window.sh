#!/usr/bin/env bash
# Starts the program on the test display and waits for its main window.
set -euo pipefail
bin=$1
mkdir -p "$LUMORA_TEST_TMP"
export HOME=$LUMORA_TEST_TMP XDG_DATA_HOME=$LUMORA_TEST_TMP/data XDG_CONFIG_HOME=$LUMORA_TEST_TMP/config
"$bin/Lumora" >"$LUMORA_TEST_TMP/lumora.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 1000); do
    if xdotool search --name '星帆录制工具' >/dev/null 2>&1; then
        import -window root "$LUMORA_TEST_TMP/window.png" 2>/dev/null || true
        echo "window up"
        exit 0
    fi
    kill -0 $pid 2>/dev/null || { echo "Lumora exited early:"; cat "$LUMORA_TEST_TMP/lumora.log"; exit 1; }
    sleep 0.05
done
echo "no window titled 星帆录制工具 within 50 s"; cat "$LUMORA_TEST_TMP/lumora.log"
exit 1
