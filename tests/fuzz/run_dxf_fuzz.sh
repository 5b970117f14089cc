#!/usr/bin/env bash
# Builds the DXF reader fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it for a bounded time. Fails when the build fails or the fuzzer finds
# a crash, a leak or undefined behaviour.
# Usage: run_dxf_fuzz.sh SOURCE_DIR WORK_DIR SECONDS [CLANGXX]
set -euo pipefail
src=$1
work=$2
seconds=$3
clangxx=${4:-clang++-14}

mkdir -p "$work/corpus" "$work/artifacts"
sources=(
  "$src/tests/fuzz/dxf_reader_fuzz.cpp"
  "$src/app/cad/CadModel.cpp"
  "$src/app/cad/CadDimension.cpp"
  "$src/app/cad/CadDxfReader.cpp"
  "$src/app/cad/CadDxfWriter.cpp"
  "$src/app/cad/CadProgress.cpp"
)
binary="$work/dxf_reader_fuzz"
rebuild=0
[ -x "$binary" ] || rebuild=1
for f in "${sources[@]}" "$src"/app/cad/*.h; do
  [ "$f" -nt "$binary" ] && rebuild=1
done
if [ "$rebuild" = 1 ]; then
  "$clangxx" -std=c++17 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" "${sources[@]}" -o "$binary"
fi

# Seeds: our own sample, and small drawings of librecad-data (CR LF and LF).
cp "$src"/tests/fuzz/seeds/dxf/*.dxf "$work/corpus/"
if [ -d /usr/share/librecad ]; then
  # sed reads to the end, so no writer of the pipe dies of SIGPIPE under pipefail.
  find /usr/share/librecad -name '*.dxf' -size -12k | sort | sed -n '1,60p' |
    while read -r f; do cp "$f" "$work/corpus/seed-$(basename "$(dirname "$f")")-$(basename "$f")"; done
fi

cd "$work"
exec "$binary" corpus -dict="$src/tests/fuzz/dxf.dict" -max_len=16384 \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1
