#!/usr/bin/env bash
# Builds the parameter-set fuzz target with clang (libFuzzer, ASan, UBSan) and
# runs it for a bounded time from seeds of x264 parameter sets made by ffmpeg.
# Usage: run_sps_fuzz.sh SOURCE_DIR WORK_DIR SECONDS [CLANGXX]
set -euo pipefail
src=$1
work=$2
seconds=$3
clangxx=${4:-clang++-14}

mkdir -p "$work/corpus" "$work/artifacts"
sources=("$src/tests/fuzz/sps_pps_fuzz.cpp" "$src/app/clip/SpsPpsParser.cpp" "$src/app/clip/X264Enc.cpp")
binary="$work/sps_pps_fuzz"
rebuild=0
[ -x "$binary" ] || rebuild=1
for f in "${sources[@]}" "$src"/app/clip/SpsPpsParser.h "$src"/app/clip/X264Enc.h; do
  [ "$f" -nt "$binary" ] && rebuild=1
done
if [ "$rebuild" = 1 ]; then
  # The encoder helpers' x264 parts are left out: only the byte helpers are needed.
  "$clangxx" -std=c++17 -g -O1 -fno-omit-frame-pointer -DLUMORA_NO_X264 \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" "${sources[@]}" -o "$binary"
fi

# Seeds: a few short x264 streams in different configurations.
i=0
for args in "-pix_fmt yuv420p -profile:v baseline" "-pix_fmt yuv420p" "-pix_fmt yuv444p" "-pix_fmt yuv420p -x264-params interlaced=1"; do
  f="$work/corpus/seed$i.h264"
  [ -s "$f" ] || ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 1 \
    -c:v libx264 $args "$f"
  i=$((i + 1))
done

cd "$work"
exec "$binary" corpus -max_len=4096 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1
