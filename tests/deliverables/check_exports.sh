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
# Each library exports exactly the C names of its version script; libTessel.so
# besides only platform-kernel functions that another deliverable (or the
# program's code, linked into Lumora as far as it is used) calls.
src=$(cd "$(dirname "$0")/../.." && pwd)
mapped() { sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$1" | sort; }
for pair in libTessel.so:runtime/Tessel.map libCamgrab.so:media/capture/Camgrab.map \
            libReelview.so:media/playback/Reelview.map; do
    lib=${pair%%:*}
    map=$src/${pair#*:}
    exported_c=$(nm -D --defined-only "$bin/$lib" | awk '{print $3}' | grep -v '^_Z' | sort)
    if [ "$exported_c" != "$(mapped "$map")" ]; then
        echo "$lib exports other C names than $map:"
        diff <(echo "$exported_c") <(mapped "$map") || true
        fail=1
    fi
done
imported=$(for f in Lumora Lumora_update libCamgrab.so libReelview.so; do
               nm -D --undefined-only "$bin/$f" | awk '{print $2}' | sed 's/@.*//'
           done
           for app in "$bin"/../app/liblumora_*.a; do
               [ -e "$app" ] && nm --undefined-only "$app" 2>/dev/null | awk 'NF == 2 {print $2}'
           done
           true)
unbound=$(nm -D --defined-only "$bin/libTessel.so" | awk '{print $3}' | grep '^_Z' |
          grep -vxF -f <(sort -u <<<"$imported") || true)
outside=$(nm -D --defined-only -C "$bin/libTessel.so" | cut -d' ' -f3- | grep -v '^plat::' |
          grep -vE '^[A-Za-z_][A-Za-z0-9_]*$' || true)
if [ -n "$unbound$outside" ]; then
    echo "libTessel.so exports C++ names no other deliverable binds by:"
    { echo "$unbound" | c++filt; echo "$outside"; } | grep -v '^$'
    fail=1
fi
# Test seams (media/include/CamgrabTest.h and the like) live in the internal
# libraries that only tests link (camgrab_internal, reelview_internal), never
# in what ships.
for f in libTessel.so libCamgrab.so libReelview.so Lumora Lumora_update; do
    hooks=$(nm -D --defined-only -C "$bin/$f" | cut -d' ' -f3- | grep -E 'ForTest|TestHook' || true)
    if [ -n "$hooks" ]; then echo "$f exports test hooks:"; echo "$hooks"; fail=1; fi
done
for lib in libCamgrab.so libReelview.so; do
    cxx=$(nm -D --defined-only "$bin/$lib" | awk '{print $3}' | grep '^_Z' || true)
    if [ -n "$cxx" ]; then echo "$lib exports C++ names:"; echo "$cxx" | c++filt; fail=1; fi
done
# Without its flag the updater loads, opens nothing and ends with 0.
"$bin/Lumora_update" "--no-flag" || { echo "Lumora_update did not run"; fail=1; }
[ $fail -eq 0 ] && echo "deliverables: all present, linked and private"
exit $fail
