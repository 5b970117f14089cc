#!/usr/bin/env bash
# Every deliverable is there, resolves its libraries, and the shared building
# blocks compiled into each one stay private to it.
set -euo pipefail
bin=$1
fail=0
for f in libTessel.so libCamgrab.so libReelview.so Lumora Lumora_update; do
    [ -e "$bin/$f" ] || { echo "missing: $f"; fail=1; continue; }
    if ldd "$bin/$f" | grep -q 'not found'; then
        echo "unresolved libraries in $f:"; ldd "$bin/$f" | grep 'not found'; fail=1
    fi
done
for lib in libTessel.so libCamgrab.so libReelview.so; do
    leaked=$(nm -D --defined-only -C "$bin/$lib" | grep -E 'CMyBufferMgr|WCritSec|zn::CThread|common_log' || true)
    if [ -n "$leaked" ]; then echo "$lib exports shared internals:"; echo "$leaked"; fail=1; fi
done
# Without its flag the updater loads, opens nothing and ends with 0.
"$bin/Lumora_update" "--no-flag" || { echo "Lumora_update did not run"; fail=1; }
[ $fail -eq 0 ] && echo "deliverables: all present, linked and private"
exit $fail
