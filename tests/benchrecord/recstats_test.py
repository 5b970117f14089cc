#!/usr/bin/env python3
"""The recording benchmark's figures on files with known answers."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PATH = os.environ.get('LUMORA_RECSTATS', os.path.join(HERE, '..', '..', 'bench', 'record', 'recstats.py'))
spec = importlib.util.spec_from_file_location('recstats', PATH)
recstats = importlib.util.module_from_spec(spec)
spec.loader.exec_module(recstats)


def ffmpeg(*args):
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-nostdin'] + list(args), check=True)


class Work(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        base = os.environ.get('LUMORA_TEST_TMP')
        if base:
            os.makedirs(base, exist_ok=True)
        cls.dir = tempfile.mkdtemp(dir=base)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)


class MissingTicks(unittest.TestCase):
    def test_cases(self):
        fps = 15.0
        step = 1 / fps
        normal = [k * step for k in range(30)]
        cases = [
            ('every tick', normal, (0, 30, 30)),
            ('gaps', [t for k, t in enumerate(normal) if k not in (10, 11, 12, 20)], (4, 30, 26)),
            ('decode order', list(reversed(normal)), (0, 30, 30)),
            ('capture jitter', [t + (0.3 if k % 2 else -0.3) * step * (0 < k < 29) for k, t in enumerate(normal)],
             (0, 30, 30)),
            # Ticks 10 and 11 lost to a stall; the burst after it fills 12 and
            # 13 only, however many pictures it holds.
            ('stall and burst', [t for k, t in enumerate(normal) if k not in (10, 11, 12)]
             + [12.1 * step, 12.6 * step, 12.9 * step], (2, 30, 30)),
            ('nothing', [], (0, 0, 0)),
        ]
        for name, times, want in cases:
            with self.subTest(name):
                self.assertEqual(recstats.missing_ticks(times, fps), want)


class FromFiles(Work):
    def test_missing_pictures_of_a_file(self):
        # 4 s at 15 fps less pictures 10-12 and 30, their times kept.
        out = self.path('gaps.mp4')
        ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=15', '-t', '4',
               '-vf', 'select=not(between(n\\,10\\,12)+eq(n\\,30))', '-fps_mode', 'passthrough',
               '-c:v', 'libx264', '-preset', 'superfast', '-bf', '2', out)
        got = subprocess.run([sys.executable, PATH, 'missing', out, '15'], capture_output=True, text=True,
                             check=True).stdout.split()
        self.assertEqual(got, ['4', '60', '56'])

    def test_ffmpeg_takes_the_settings_of_our_file(self):
        ours = self.path('ours.mp4')
        ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=15', '-t', '1', '-c:v', 'libx264',
               '-preset', 'superfast', '-b:v', '300k', '-threads', '2', '-x264-params',
               'threads=2:sliced-threads=1:slices=2:bframes=0:keyint=45:min-keyint=4:scenecut=0:mbtree=0:'
               'rc-lookahead=0:ref=2:deblock=-1,1:aq-mode=2:aq-strength=0.8:subme=2:trellis=1', ours)
        options = recstats.x264_options(ours)
        self.assertEqual((options['threads'], options['sliced_threads'], options['deblock']), ('2', '1', '1:-1:1'))
        threads, params = recstats.ffmpeg_x264(options, 15)
        theirs = self.path('theirs.mp4')
        ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=15', '-t', '1', '-c:v', 'libx264',
               '-preset', 'superfast', '-b:v', '300k', '-threads', threads, '-x264-params', params, theirs)
        self.assertEqual(recstats.x264_diff(options, recstats.x264_options(theirs)), [])
        plain = self.path('plain.mp4')
        ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=15', '-t', '1', '-c:v', 'libx264',
               '-preset', 'superfast', '-b:v', '300k', plain)
        self.assertIn('sliced_threads=1/0', recstats.x264_diff(options, recstats.x264_options(plain)))

    def test_flash_and_tone_offsets(self):
        # White for 200 ms from second 1 of every 2 (moved by video_s, a
        # picture time), a tone in the same windows delayed by tone_ms, in a
        # sound track that starts at track_s.
        cases = [
            ('sound late', 0.0, 100, 0.0, 100),
            ('sound early', 0.2, 0, 0.0, -200),
            ('both moved', 0.2, 50, 0.3, 150),
            ('sound track starting later', 0.0, 0, 0.3, 300),
        ]
        for name, video_s, tone_ms, track_s, want_ms in cases:
            with self.subTest(name):
                out = self.path('av.mp4')
                video = ("color=c=0x282828:size=320x180:rate=15,"
                         "drawbox=c=white:t=fill:enable='between(mod(t-%g\\,2)\\,1\\,1.2)'" % video_s)
                audio = ("aevalsrc='0.4*sin(2*PI*1000*t)*between(mod(t\\,2)\\,1\\,1.2)':s=48000,adelay=%d"
                         % tone_ms)
                ffmpeg('-f', 'lavfi', '-i', video, '-itsoffset', str(track_s), '-f', 'lavfi', '-i', audio,
                       '-t', '8.5', '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-preset', 'superfast',
                       '-c:a', 'aac', '-b:a', '64k', '-ac', '1', out)
                start, samples = recstats.pcm_mono(out)
                offsets, whites, tones = recstats.flash_offsets(recstats.picture_lumas(out), start, samples)
                self.assertGreaterEqual(len(offsets), 3, (whites, tones))
                for value in offsets:
                    self.assertAlmostEqual(value, want_ms, delta=5)

    def test_drift_of_offsets_at_every_phase(self):
        # Flashes 2020 ms apart on a 15 fps grab: each offset is the true one
        # less the flash's wait for the next picture (0..66 ms, a sawtooth).
        phase = [-(i * 2020 * 15 % 1000) / 15.0 for i in range(15)]
        cases = [
            ('steady', [20 + p for p in phase], 0.0, 10),
            ('sound 1 ms later each flash', [20 + p + i for i, p in enumerate(phase)], 14.0, 10),
            ('exact line', [5.0 - 0.5 * i for i in range(9)], -4.0, 0.01),
            ('one flash', [12.0], 0.0, 0.01),
        ]
        for name, offsets, want, delta in cases:
            with self.subTest(name):
                self.assertAlmostEqual(recstats.drift(offsets), want, delta=delta)


if __name__ == '__main__':
    unittest.main(verbosity=2)
