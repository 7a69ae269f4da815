"""The benchmark's readings of /proc and its summaries, on fixed samples."""

import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "bench"))
import benchlib  # noqa: E402


def sample(name):
    with open(os.path.join(HERE, "data", name)) as f:
        return f.read()


class ProcReadings(unittest.TestCase):
    def test_pss_is_the_exact_field_not_its_parts(self):
        # Pss_Dirty comes first in the sample: only "Pss:" counts.
        self.assertEqual(benchlib.pss_kib(sample("smaps_rollup.txt")), 131072)
        self.assertEqual(benchlib.anonymous_kib(sample("smaps_rollup.txt")), 85812)

    def test_anonymous_memory_by_place(self):
        # [heap]; the used parts of two arenas, each at a 64 MiB boundary
        # (the reserved rest of the first holds nothing); the rest (the
        # program's data, a thread stack, a named mapping at a boundary, the
        # main stack) is "other".
        self.assertEqual(benchlib.anonymous_by_place(sample("smaps.txt")),
                         {"heap": 12288, "arenas": 2048 + 512, "other": 96 + 64 + 8 + 32})
        self.assertEqual(benchlib.anonymous_by_place(""), {"heap": 0, "arenas": 0, "other": 0})

    def test_pss_missing_or_odd(self):
        for text in ("", "Rss: 10 kB\n", "Pss: many kB\n", "Pss: 10 MB\n"):
            with self.subTest(text=text):
                self.assertIsNone(benchlib.pss_kib(text))

    def test_cpu_ticks_after_a_name_with_spaces_and_parentheses(self):
        # utime 1234 + stime 567; the children's 3 and 4 are not the process's.
        self.assertEqual(benchlib.cpu_ticks(sample("stat.txt")), 1801)

    def test_cpu_ticks_of_a_broken_line(self):
        for text in ("", "4242 Zuvanor S 1 2 3", "4242 (x) S 1 2"):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    benchlib.cpu_ticks(text)

    def test_cpu_percent_of_one_core(self):
        self.assertAlmostEqual(benchlib.cpu_percent(1000, 1050, 5.0, 100), 10.0)
        self.assertAlmostEqual(benchlib.cpu_percent(0, 900, 3.0, 100), 300.0)
        with self.assertRaises(ValueError):
            benchlib.cpu_percent(0, 1, 0, 100)


class Summaries(unittest.TestCase):
    def test_min_median_max(self):
        self.assertEqual(benchlib.summary([5, 1, 3, None, 4]), {"min": 1, "median": 3.5, "max": 5, "runs": 4})
        self.assertIsNone(benchlib.summary([]))
        self.assertIsNone(benchlib.summary([None]))

    def test_growth(self):
        self.assertEqual(benchlib.growth_percent(200.0, 210.0), 5.0)
        self.assertEqual(benchlib.growth_percent(200.0, 190.0), -5.0)
        self.assertIsNone(benchlib.growth_percent(None, 10.0))


class PaintedFrames(unittest.TestCase):
    # Lines as the application prints them, among others of its output.
    OUTPUT = ("first video frame painted 640x360 in \"A (600100)\" at monotonic 900.000 ms\n"
              "video frames painted 1 at monotonic 1000.000 ms\n"
              "video frames painted 31 at monotonic 2000.000 ms delays 40,52,61\n"
              "some other line\n"
              "video frames painted 61 at monotonic 3000.000 ms delays 45\n"
              "video frames painted 62 at monotonic 6000.000 ms\n"
              "video frames painted 63 at monotonic 7000.000 ms dela")  # a line still being written

    def test_counts_only_whole_report_lines(self):
        self.assertEqual(benchlib.paint_counts(self.OUTPUT),
                         [(1000.0, 1, []), (2000.0, 31, [40, 52, 61]), (3000.0, 61, [45]), (6000.0, 62, [])])

    def test_rate_inside_a_window(self):
        counts = benchlib.paint_counts(self.OUTPUT)
        cases = [
            ((900, 3100), 30.0),    # steady painting
            ((2500, 6500), 1 / 3),  # a freeze after 3000 ms shows as a low rate
            ((3500, 5500), 0.0),    # no reading at all: frozen
            ((2000, 2000), 0.0),    # one reading is no rate
        ]
        for (start, end), rate in cases:
            with self.subTest(start=start, end=end):
                self.assertAlmostEqual(benchlib.paint_rate(counts, start, end), rate, places=3)

    def test_frame_ages_and_their_percentiles(self):
        counts = benchlib.paint_counts(self.OUTPUT)
        self.assertEqual(benchlib.ages_in(counts, 1500, 3500), [40, 52, 61, 45])
        self.assertEqual(benchlib.ages_in(counts, 3500, 9000), [])
        ages = list(range(1, 101))
        self.assertEqual(benchlib.percentile(ages, 0.5), 50)
        self.assertEqual(benchlib.percentile(ages, 0.95), 95)
        self.assertEqual(benchlib.percentile([7], 0.95), 7)
        self.assertIsNone(benchlib.percentile([], 0.5))

    def test_join_timeline_between_click_and_first_frame(self):
        text = ("[monotonic 990.000 ms] before the click\n"
                "[monotonic 1010.500 ms] join callback\n"
                "video frames painted 1 at monotonic 1100.000 ms\n"
                "not [monotonic 1020.000 ms] at the start of its line\n"
                "[monotonic 1300.000 ms] connected\n"
                "[monotonic 1700.000 ms] after the frame\n")
        steps = benchlib.step_lines(text)
        self.assertEqual(len(steps), 4)
        self.assertEqual(benchlib.timeline(steps, 1000, 1500), [(10, "join callback"), (300, "connected")])

    def test_load_average(self):
        self.assertEqual(benchlib.load_average("3.52 2.10 1.00 4/356 15156\n"), 3.52)

    def test_busy_and_steal_of_the_run_s_own_cpus(self):
        # The "cpu" total line and CPUs outside the set do not count; guest
        # time is already in user.
        before = ("cpu  900 0 900 900 0 0 0 900 50 0\n"
                  "cpu0 100 10 50 800 20 5 5 10 40 0\n"
                  "cpu1 200 0 100 600 0 0 0 100 0 0\n"
                  "cpu2 999 0 0 0 0 0 0 0 0 0\n"
                  "intr 12345 0 0\n")
        after = ("cpu  0 0 0 0 0 0 0 0 0 0\n"
                 "cpu0 150 10 70 810 20 5 5 30 60 0\n"
                 "cpu1 230 0 110 660 0 0 0 100 0 0\n"
                 "cpu2 5000 0 0 0 0 0 0 0 0 0\n")
        first, last = benchlib.cpu_stat_ticks(before, {0, 1}), benchlib.cpu_stat_ticks(after, {0, 1})
        self.assertEqual(first, (170 + 300, 10 + 100, 1000 + 1000))
        busy, steal = benchlib.cpu_shares(first, last)
        # 110 busy and 20 stolen of 200 ticks.
        self.assertAlmostEqual(busy, 55.0)
        self.assertAlmostEqual(steal, 10.0)
        self.assertEqual(benchlib.cpu_shares(first, first), (None, None))


class PeerReadings(unittest.TestCase):
    # Lines of the SIP peer's logs around a call, as it prints them.
    RECEIVER = ("stream: incoming rtp for 'audio' established, receiving from 192.0.2.2:7068\n"
                "audio: player started with sample format S16LE\n"
                "avcodec: h264 decoder activated\n"
                "video: receiving with resolution 640 x 360 and format 'yuv420p'\n")
    SENDER = ("[libx264 @ 0x7f0e04055700] using cpu capabilities: MMX2 SSE2Fast\n"
              "[libx264 @ 0x7f0e04055700] frame I:2     Avg QP:10.00  size:  1310\n"
              "[libx264 @ 0x7f0e04055700] frame P:12    Avg QP:10.00  size:    11\n"
              "[libx264 @ 0x7f0e04055700] kb/s:1.57\n"
              "[libx264 @ 0x7f0e0405aa00] using cpu capabilities: MMX2 SSE2Fast\n"
              "[libx264 @ 0x7f0e0405aa00] frame I:2     Avg QP:26.50  size: 66782\n"
              "[libx264 @ 0x7f0e0405aa00] frame P:345   Avg QP:22.82  size:  3897\n"
              "[libx264 @ 0x7f0e0405aa00] mb I  I16..4: 100.0%  0.0%  0.0%\n"
              "[libx264 @ 0x7f0e0405aa00] kb/s:1022.30\n"
              "ua: stop all (forced=0)\n")

    def test_received_size(self):
        self.assertEqual(benchlib.peer_receiving(self.RECEIVER), (640, 360))
        self.assertIsNone(benchlib.peer_receiving("avcodec: h264 decoder activated\n"))

    def test_audio_played(self):
        self.assertTrue(benchlib.peer_plays(self.RECEIVER))
        # Audio arrives, but its player failed to start.
        self.assertFalse(benchlib.peer_plays(self.RECEIVER.replace("player started", "start_player failed")))

    def test_encoder_summary_is_the_last_stream(self):
        # A first, short stream (a re-negotiation) must not add its frames.
        self.assertEqual(benchlib.x264_summary(self.SENDER), {"frames": 347, "kbps": 1022.3})
        self.assertIsNone(benchlib.x264_summary(self.RECEIVER))

    def test_thread_deltas_and_the_busiest(self):
        before = {100: 50, 101: 200, 102: 7}
        after = {100: 60, 101: 260, 103: 90}  # 102 ended, 103 started
        deltas = benchlib.tick_deltas(before, after)
        self.assertEqual(deltas, {100: 10, 101: 60, 103: 90})
        self.assertEqual(benchlib.busiest(deltas), (103, 90))
        self.assertEqual(benchlib.busiest({5: 3, 4: 3}), (4, 3))
        self.assertIsNone(benchlib.busiest({}))

    def test_ratio(self):
        cases = [((7.5, 5.0), 1.5), ((1.0, 3.0), 0.333), ((95.6, 1150.9), 0.083), ((None, 5.0), None),
                 ((4.0, 0.0), None), ((4.0, None), None)]
        for (ours, peer), expected in cases:
            with self.subTest(ours=ours, peer=peer):
                self.assertEqual(benchlib.ratio(ours, peer), expected)

    def test_rate_the_media_server_received_in_a_window(self):
        text = ("PORT 1985\n"
                "RECEIVED 600100/13800138000 v0 frames 30 bytes 125000 size 640x352 at 1000.000\n"
                "RECEIVED 600400/13800138000 v0 frames 900 bytes 9000000 size 640x360 at 1000.500\n"
                "RECEIVED 600100/13800138000 v0 frames 60 bytes 250000 size 640x352 at 2000.000\n"
                "RECEIVED 600100/13800138000 v0 frames 90 bytes 37\n"  # cut short: left out
                "RECEIVED 600100/13800138000 v0 frames 120 bytes 500000 size 640x352 at 4000.000\n"
                "RECEIVED 600100/13800138000 v0 frames 3 bytes 9000 size 0x0 at 5000.000\n")  # a new publish
        lines = benchlib.received_lines(text)
        self.assertEqual(len(lines), 5)
        own = "600100/13800138000"
        # 375000 bytes and 90 frames in 3 s; the other stream does not count.
        self.assertEqual(benchlib.received_rate(lines, own, 0, 4500), (1000.0, 30.0))
        self.assertEqual(benchlib.received_rate(lines, own, 1500, 4000), (1000.0, 30.0))
        for start, end in ((1500, 2500), (4500, 9000), (0, 999)):
            with self.subTest(start=start, end=end):
                self.assertIsNone(benchlib.received_rate(lines, own, start, end))
        self.assertIsNone(benchlib.received_rate(lines, own, 3500, 5500))  # counts went back
        # Widened, a window with one reading or none is measured between the
        # readings around it; nothing after it, or a new publish, stays None.
        self.assertEqual(benchlib.received_rate(lines, own, 1500, 2500, widen=True), (1000.0, 30.0))
        self.assertEqual(benchlib.received_rate(lines, own, 2500, 3500, widen=True), (1000.0, 30.0))
        for start, end in ((4500, 9000), (0, 999)):
            with self.subTest(widened=(start, end)):
                self.assertIsNone(benchlib.received_rate(lines, own, start, end, widen=True))

    def test_frames_each_play_sent_in_a_window(self):
        text = ("PORT 1985\n"
                "RECEIVED 600100/13800138000 v0 frames 30 bytes 125000 size 640x352 at 1000.000\n"
                "SENT 600100/8101#3 v0 frames 0 at 1000.000\n"
                "SENT 600100/8102#4 v0 frames 10 at 1000.000\n"
                "SENT 600100/8101#3 v0 frames 30 at 2000.000\n"
                "SENT 600100/8102#4 v0 frames 10 at 2000.000\n"  # a stalled play
                "SENT 600100/8101#3 v0 frames 4\n"  # cut short: left out
                "SENT 600100/8101#3 v0 frames 90 at 4000.000\n")
        counts = benchlib.sent_counts(text)
        self.assertEqual(counts[("600100/8101#3", "v0")], [(1000.0, 0, []), (2000.0, 30, []), (4000.0, 90, [])])
        self.assertEqual(benchlib.sent_rates(counts, 0, 5000), [30.0])
        self.assertEqual(benchlib.sent_rates(counts, 4500, 9000), [])

    def test_y4m_header_and_frames(self):
        data = b"YUV4MPEG2 C420 W4 H2 F30:1\nFRAME\n" + bytes(12) + b"FRAME\n" + bytes(12)
        header, frames = benchlib.y4m_parts(data)
        self.assertEqual(header, b"YUV4MPEG2 C420 W4 H2 F30:1\n")
        self.assertEqual(frames, data[len(header):])
        for bad in (b"", b"RIFF....", b"YUV4MPEG2 C420 W4 H2", b"YUV4MPEG2 C420\nFRAM"):
            with self.subTest(data=bad):
                with self.assertRaises(ValueError):
                    benchlib.y4m_parts(bad)


def load_bench():
    loader = importlib.machinery.SourceFileLoader("zt_bench", os.path.join(HERE, "..", "..", "tools", "bench",
                                                                           "zt-bench"))
    spec = importlib.util.spec_from_loader("zt_bench", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class MissingPeer(unittest.TestCase):
    def test_without_baresip_the_bench_names_what_to_install(self):
        bench = load_bench()
        with tempfile.TemporaryDirectory() as folder, mock.patch.dict(os.environ, {"PATH": folder}):
            with self.assertRaises(bench.PeerMissing) as raised:
                bench.BaresipPeer(folder, lambda: 0)
        self.assertIn("baresip-ffmpeg", str(raised.exception))
        self.assertIn("baresip-x11", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
