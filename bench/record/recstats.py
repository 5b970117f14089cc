#!/usr/bin/env python3
"""Figures the recording benchmark reads from the files both recorders write.

    recstats.py missing <file.mp4> <fps>      "<missing> <ticks> <held>"
    recstats.py rate <file.mp4>               "<pictures> <pictures a second>"
    recstats.py slots <file.mp4> <fps>        how the empty ticks lie: "<empty> of <ticks>;
                                              runs of 1/2/3-5/6+ empty ticks: a/b/c/d;
                                              longest n"
    recstats.py x264 <file.mp4>               the x264 options the file's encoder wrote
    recstats.py ffmpeg-x264 <file.mp4> <fps>  "<threads> <x264-params>" that give
                                              ffmpeg's libx264 the same settings
    recstats.py x264-diff <a.mp4> <b.mp4>     "same" or the options that differ
    recstats.py offsets <file.mp4>            A/V offset of each flash and tone
    recstats.py median|range <values...>      ('n/a' and empty values ignored)
    recstats.py growth <rss samples>          MB the last quarter lies above the second
    recstats.py soak <rss samples> <minutes>  RSS each minute and its spread

Pictures and sound are read with ffprobe and ffmpeg; times are those of the
file (a player's presentation times).
"""

import re
import statistics
import subprocess
import sys


def run(args, binary=False):
    out = subprocess.run(args, capture_output=True, check=False)
    return out.stdout if binary else out.stdout.decode('utf-8', 'replace')


def video_times(path):
    """Presentation times of the first video track's pictures, in order."""
    out = run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time',
               '-of', 'csv=p=0', path])
    times = []
    for line in out.split():
        value = line.strip().rstrip(',')
        if value in ('', 'N/A'):
            continue
        times.append(float(value))
    return sorted(times)


def filled_ticks(times, fps):
    """(filled, ticks): the ticks of the frame rate from the first picture to
    the last, and those with a picture within half an interval."""
    if not times:
        return set(), 0
    times = sorted(times)
    step = 1.0 / fps
    ticks = int(round((times[-1] - times[0]) * fps)) + 1
    filled = set()
    for t in times:
        k = int(round((t - times[0]) * fps))
        if 0 <= k < ticks and abs(times[0] + k * step - t) < step / 2:
            filled.add(k)
    return filled, ticks


def missing_ticks(times, fps):
    """(missing, ticks, held): ticks of the frame rate from the first picture
    to the last that have no picture within half an interval. A picture
    late by a stall and the burst after it fill only the ticks they fall
    on, so a recorder that catches up by grabbing in a burst and one that
    skips count alike."""
    filled, ticks = filled_ticks(times, fps)
    return ticks - len(filled), ticks, len(times)


def empty_runs(times, fps):
    """(lengths of the runs of empty ticks in order, ticks)."""
    filled, ticks = filled_ticks(times, fps)
    runs, run = [], 0
    for k in range(ticks):
        if k in filled:
            if run:
                runs.append(run)
            run = 0
        else:
            run += 1
    if run:
        runs.append(run)
    return runs, ticks


def describe_slots(runs, ticks):
    """Evenly spread drops are many runs of one empty tick; bursts are long runs."""
    empty = sum(runs)
    bins = [sum(1 for r in runs if r == 1), sum(1 for r in runs if r == 2), sum(1 for r in runs if 3 <= r <= 5),
            sum(1 for r in runs if r >= 6)]
    return '%d of %d empty; runs of 1/2/3-5/6+ empty ticks: %s; longest %d' % (
        empty, ticks, '/'.join(map(str, bins)), max(runs) if runs else 0)


def x264_options(path):
    """The options string x264 writes in its SEI at the start of the stream,
    as a dict; empty if there is none."""
    with open(path, 'rb') as f:
        data = f.read(64 << 20)
    at = data.find(b'x264 - core')
    if at < 0:
        return {}
    end = data.find(b'\x00', at)
    text = data[at:end if end > at else at + 4096].decode('ascii', 'replace')
    if 'options: ' not in text:
        return {}
    options = {}
    for item in text.split('options: ', 1)[1].split():
        key, _, value = item.partition('=')
        options[key] = value
    return options


# SEI names that x264's parser takes under the same name.
_SAME = ('threads', 'lookahead_threads', 'sliced_threads', 'slices', 'bframes', 'keyint', 'scenecut', 'mbtree',
         'rc_lookahead', 'ref', 'subme', 'me', 'trellis', 'weightp', '8x8dct', 'cabac', 'fast_pskip', 'chroma_me',
         'intra_refresh', 'open_gop', 'weightb', 'b_pyramid', 'b_adapt')
_RENAMED = {'keyint_min': 'min-keyint', 'mixed_ref': 'mixed-refs', 'me_range': 'merange'}


def ffmpeg_x264(options, fps):
    """(threads, x264-params) for ffmpeg's libx264 on the preset both use, from
    the options of our file: every setting the encoder states that a preset
    or ffmpeg's defaults could set otherwise."""
    params = []
    for key in _SAME + tuple(_RENAMED):
        if key not in options:
            continue
        name = _RENAMED.get(key, key).replace('_', '-')
        params.append('%s=%s' % (name, options[key]))
    if 'aq' in options:
        mode, _, strength = options['aq'].partition(':')
        params.append('aq-mode=%s' % mode)
        if strength:
            params.append('aq-strength=%s' % strength)
    if 'deblock' in options:
        on, _, rest = options['deblock'].partition(':')
        params.append('deblock=%s' % rest.replace(':', ',') if on == '1' and rest else 'no-deblock=1')
    # Constant-rate input as ours (ffmpeg's times would make x264 take it as
    # variable), no reorder wait, parameter sets before every IDR picture.
    params += ['force-cfr=1', 'sync-lookahead=0', 'repeat-headers=1', 'fps=%s' % fps]
    threads = options.get('threads', '1')
    return threads, ':'.join(params)


def x264_diff(a, b):
    keys = sorted(set(a) | set(b))
    return ['%s=%s/%s' % (k, a.get(k, '-'), b.get(k, '-')) for k in keys if a.get(k) != b.get(k)]


def pcm_mono(path):
    """(start time, 48 kHz mono samples) of the first sound track."""
    start = run(['ffprobe', '-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=start_time',
                 '-of', 'csv=p=0', path]).strip()
    pcm = run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a:0', '-f', 's16le', '-ac', '1', '-ar', '48000', '-'],
              binary=True)
    import array
    samples = array.array('h')
    samples.frombytes(pcm[:len(pcm) // 2 * 2])
    if sys.byteorder != 'little':
        samples.byteswap()
    return (float(start) if start not in ('', 'N/A') else 0.0), samples


def picture_lumas(path):
    """(time, mean luma) of every picture, pictures taken in presentation order."""
    times = video_times(path)
    raw = run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-fps_mode', 'passthrough', '-vf',
               'scale=32:18,format=gray', '-f', 'rawvideo', '-'], binary=True)
    size = 32 * 18
    lumas = [sum(raw[i:i + size]) / size for i in range(0, len(raw) - size + 1, size)]
    return list(zip(times, lumas))


def onsets(values, threshold, gap):
    """Indexes where values cross above threshold after at least gap below."""
    found, quiet = [], gap
    for i, v in enumerate(values):
        if v > threshold:
            if quiet >= gap:
                found.append(i)
            quiet = 0
        else:
            quiet += 1
    return found


def flash_offsets(pictures, audio_start, samples, rate=48000):
    """Offsets in ms (positive: the sound comes late) of each tone onset from
    the picture that first shows its flash, paired within a second."""
    lumas = [l for _, l in pictures]
    whites = [pictures[i][0] for i in onsets(lumas, 128, 1)]
    tones = [audio_start + i / rate for i in onsets([abs(s) for s in samples], 3000, rate // 10)]
    offsets = []
    for w in whites:
        near = min(tones, key=lambda t: abs(t - w), default=None)
        if near is not None and abs(near - w) < 1.0:
            offsets.append((near - w) * 1000.0)
    return offsets, len(whites), len(tones)


def drift(offsets):
    """Change from the first flash to the last of the least-squares line
    through the offsets (ms, one per flash at an even period): the phase of
    each flash in the frame interval, which moves its offset by up to a
    frame, weighs as noise instead of deciding the figure."""
    n = len(offsets)
    if n < 2:
        return 0.0
    mx = (n - 1) / 2.0
    my = sum(offsets) / n
    sxx = sum((i - mx) ** 2 for i in range(n))
    sxy = sum((i - mx) * (y - my) for i, y in enumerate(offsets))
    return sxy / sxx * (n - 1)


def describe_offsets(offsets, whites, tones):
    if not offsets:
        return 'n/a (%d flashes, %d tones)' % (whites, tones)
    return 'median %+.0f ms (%+.0f..%+.0f), first %+.0f, last %+.0f, drift %+.1f ms over %d flashes' % (
        statistics.median(offsets), min(offsets), max(offsets), offsets[0], offsets[-1], drift(offsets),
        len(offsets))


def numbers(values):
    return [float(v) for v in values if v not in ('', 'n/a', 'N/A')]


def rss_samples(path):
    rows = []
    for line in open(path):
        parts = line.split()
        if len(parts) == 2:
            rows.append((float(parts[0]), int(parts[1])))
    return rows


def growth(rows):
    v = [kb for _, kb in rows]
    if len(v) < 8:
        return 'n/a'
    q = len(v) // 4
    a, b = v[q:2 * q], v[-q:]
    return '%+.1f' % ((sum(b) / len(b) - sum(a) / len(a)) / 1024)


def soak(rows, minutes):
    end = minutes * 60
    lines = ['%d samples over %.0f s' % (len(rows), rows[-1][0] if rows else 0)]
    for m in range(0, int(end // 60) + 1):
        # Minute 0 once the recording runs.
        near = [kb for t, kb in rows if max(5, m * 60) <= t < max(5, m * 60) + 5]
        if near:
            lines.append('  minute %3d: %7.1f MB' % (m, near[0] / 1024))
    # After the first minute, up to the stop (which frees everything).
    steady = [kb for t, kb in rows if 60 <= t < end - 2]
    if steady:
        lines.append('RSS from minute 1 to the stop: %.1f..%.1f MB (spread %.1f MB), %+.1f MB first to last'
                     % (min(steady) / 1024, max(steady) / 1024, (max(steady) - min(steady)) / 1024,
                        (steady[-1] - steady[0]) / 1024))
    return '\n'.join(lines)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, args = argv[1], argv[2:]
    if cmd == 'missing':
        print('%d %d %d' % missing_ticks(video_times(args[0]), float(args[1])))
    elif cmd == 'slots':
        print(describe_slots(*empty_runs(video_times(args[0]), float(args[1]))))
    elif cmd == 'rate':
        times = video_times(args[0])
        span = times[-1] - times[0] if len(times) > 1 else 0
        print('%d %.3f' % (len(times), (len(times) - 1) / span if span > 0 else 0))
    elif cmd == 'x264':
        print(' '.join('%s=%s' % kv for kv in x264_options(args[0]).items()))
    elif cmd == 'ffmpeg-x264':
        options = x264_options(args[0])
        if not options:
            print('record bench: no x264 options in %s' % args[0], file=sys.stderr)
            return 1
        print('%s %s' % ffmpeg_x264(options, args[1]))
    elif cmd == 'x264-diff':
        diff = x264_diff(x264_options(args[0]), x264_options(args[1]))
        print(' '.join(diff) if diff else 'same')
    elif cmd == 'offsets':
        start, samples = pcm_mono(args[0])
        print(describe_offsets(*flash_offsets(picture_lumas(args[0]), start, samples)))
    elif cmd == 'median':
        v = numbers(args)
        print('%g' % round(statistics.median(v), 3) if v else 'n/a')
    elif cmd == 'range':
        v = numbers(args)
        print(('%g' % v[0] if min(v) == max(v) else '%g-%g' % (min(v), max(v))) if v else 'n/a')
    elif cmd == 'growth':
        print(growth(rss_samples(args[0])))
    elif cmd == 'soak':
        print(soak(rss_samples(args[0]), float(args[1])))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
