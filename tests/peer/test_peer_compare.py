#!/usr/bin/env python3
"""Checks the parts of scripts/peer-compare that the corpus verdicts rest on:
the copy with only flashes and regions, PNG decoding under every row filter,
the finer sampling, the origin the peer is given, and, end to end, that a
drawing both programs must paint alike comes out identical on the shared grid.

Usage: tests/peer/test_peer_compare.py [--gerberhost PATH]
"""

import os
import struct
import sys
import tempfile
import types
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GERBERHOST = os.path.join(ROOT, "build", "bin", "gerberhost")
if "--gerberhost" in sys.argv[1:-1]:
    at = sys.argv.index("--gerberhost")
    GERBERHOST = sys.argv[at + 1]
    del sys.argv[at:at + 2]


def load_tool():
    path = os.path.join(ROOT, "scripts", "peer-compare")
    # The tool is a script without a .py ending: run its source as a module.
    module = types.ModuleType("peer_compare")
    module.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


pc = load_tool()


def encode_png(width, height, rows, filters, channels=3):
    """An 8-bit PNG of `rows` (bytes of width * channels), row y filtered with
    filters[y % len(filters)]."""
    colour = {3: 2, 4: 6, 1: 0}[channels]
    raw = bytearray()
    previous = bytes(width * channels)
    for y, line in enumerate(rows):
        kind = filters[y % len(filters)]
        out = bytearray(len(line))
        for i, v in enumerate(line):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 0:
                guess = 0
            elif kind == 1:
                guess = a
            elif kind == 2:
                guess = b
            elif kind == 3:
                guess = (a + b) >> 1
            else:
                p = a + b - c
                pa, pb, pc_ = abs(p - a), abs(p - b), abs(p - c)
                guess = a if pa <= pb and pa <= pc_ else b if pb <= pc_ else c
            out[i] = (v - guess) & 0xFF
        raw.append(kind)
        raw += out
        previous = line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


class StripDraws(unittest.TestCase):
    """The copy of a file the peer renders for flash/region recall."""

    cases = [
        # (what, input, expected output)
        ("a draw becomes a move to its end point, flashes stay",
         b"D10*X0Y0D02*X100Y0D01*X200Y0D03*M02*",
         b"D10*X0Y0D02*X100Y0D02*X200Y0D03*M02*"),
        ("a coordinate block without D repeats the last D01 and is dropped too",
         b"D10*X0Y0D01*\nX5Y5*\nX7Y7D03*\nX8Y8*\nM02*",
         b"D10*X0Y0D02*\nX5Y5D02*\nX7Y7D03*\nX8Y8*\nM02*"),
        ("an arc loses its I and J and keeps its G code",
         b"D10*G75*G03X5Y5I1J0D01*M02*",
         b"D10*G75*G03X5Y5D02*M02*"),
        ("draws inside a region stay",
         b"G36*X0Y0D02*X5Y0D01*G03X5Y5I0J2D01*X0Y0*G37*M02*",
         b"G36*X0Y0D02*X5Y0D01*G03X5Y5I0J2D01*X0Y0*G37*M02*"),
        ("D10 and G54D10 select apertures, a bare D1 is a draw",
         b"G54D10*X1Y1D1*D01*M02*",
         b"G54D10*X1Y1D02*D02*M02*"),
        ("a comment holding '%' is one block",
         b"G04 #@! %TF.Part,Single*\nX1Y1D01*\nM02*",
         b"G04 #@! %TF.Part,Single*\nX1Y1D02*\nM02*"),
        ("extended commands pass unchanged, whatever they hold",
         b"%FSLAX24Y24*MOIN*%%AMX*1,1,0.1,0,0*%X1Y1D01*M02*",
         b"%FSLAX24Y24*MOIN*%%AMX*1,1,0.1,0,0*%X1Y1D02*M02*"),
        ("everything after M02 stays as it is",
         b"X1Y1D01*M02*X2Y2D01*\x00\x00",
         b"X1Y1D02*M02*X2Y2D01*\x00\x00"),
    ]

    def test_cases(self):
        for what, source, expected in self.cases:
            with self.subTest(what):
                self.assertEqual(pc.strip_draws(source)[0], expected)

    def test_apertures_of_the_draws_and_their_sizes(self):
        source = (b"%MOMM*%%ADD10C,0.254*%%ADD11R,0.5X1.27*%%MOIN*%%ADD12O,0.1X0.02*%"
                  b"%SFA2B1*%D11*X0Y0D03*D10*X1Y1D01*D12*X2Y2D01*D11*G36*X0Y0D02*X1Y0D01*G37*"
                  b"M02*")
        _, used, sizes, stretch = pc.strip_draws(source)
        self.assertEqual(used, {10, 12})  # not 11: it flashes and fills a region
        self.assertAlmostEqual(sizes[10], 0.01)
        self.assertAlmostEqual(sizes[11], 0.05)
        self.assertAlmostEqual(sizes[12], 0.1)
        self.assertEqual(stretch, 2.0)


class Unit(unittest.TestCase):
    def test_the_first_unit_statement_outside_comments_decides(self):
        for source, inches in ((b"%FSLAX24Y24*%%MOMM*%%MOIN*%", 1 / 25.4),
                               (b"G04 all in mm, G71 *\n%MOIN*%G71*", 1.0),
                               (b"G04*\nG71*\n%MOIN*%", 1 / 25.4),
                               (b"%M O\r\nI N*%", 1.0),
                               (b"G70*%MOMM*%", 1.0),
                               (b"X0Y0D03*", 1.0)):
            with self.subTest(source):
                self.assertAlmostEqual(pc.file_unit_inches(source), inches)


class Pictures(unittest.TestCase):
    def test_every_row_filter_and_channel_count_decodes(self):
        width, height = 7, 10
        for channels in (1, 3, 4):
            rows = [bytes((x * 37 + y * 11 + c * 5 + (x * y) % 13) & 0xFF
                          for x in range(width) for c in range(channels))
                    for y in range(height)]
            with self.subTest(channels=channels), tempfile.TemporaryDirectory() as work:
                path = os.path.join(work, "t.png")
                with open(path, "wb") as f:
                    f.write(encode_png(width, height, rows, [0, 1, 2, 3, 4, 4, 3, 2, 1],
                                       channels))
                w, h, decoded = pc.read_png_channel(path)
                self.assertEqual((w, h), (width, height))
                self.assertEqual(decoded, [line[0::channels] for line in rows])

    def test_finer_picture_marks_a_pixel_when_any_sub_pixel_is_dark(self):
        # 6 x 3 fine pixels are 2 x 1 pixels: one dark sub-pixel marks the left one.
        fine = [bytes(6), bytes([0, 0, 200, 0, 0, 0]), bytes(6)]
        self.assertEqual(pc.threshold_any(fine, 128, 3, 2), [0b10])
        self.assertEqual(pc.threshold_any([bytes([0, 255])], 128, 1, 2), [0b01])

    def test_tolerance_of_one_pixel(self):
        ours = [0b000, 0b010, 0b000]
        peer = [0b000, 0b000, 0b001]  # diagonal neighbour
        self.assertEqual(pc.covered(ours, pc.dilate(peer, 3)), 1)
        self.assertEqual(pc.covered(ours, pc.dilate([0, 0, 0], 3)), 0)
        self.assertEqual(pc.ink_box([0, 0b0110, 0b0100, 0], 4), (1, 1, 2, 2))


class Grid(unittest.TestCase):
    def test_origin_fits_the_peer_and_never_reads_as_none(self):
        for origin in ((-0.78537414966, -0.585034013605), (123.4567891, -98.7654321),
                       (0.0, 0.0), (-12345.678, 54321.123)):
            with self.subTest(origin=origin):
                text = pc.origin_text(origin)
                self.assertLessEqual(len(text), 20)
                self.assertNotEqual(text, "0;0")
                self.assertLess(pc.origin_error(origin, 1000), 0.6)
        self.assertLess(pc.origin_error((-0.78537414966, -0.585034013605), 1000), 0.001)

    def test_size_and_scale_as_the_painter_fits_the_extents(self):
        width, height, scale, left, bottom = pc.grid((0.0, 0.0, 2.0, 1.0), 1000)
        self.assertEqual((width, height, scale, left, bottom), (1000, 500, 500.0, 0.0, 0.0))
        width, height, scale, left, bottom = pc.grid((1.0, 0.0, 1.0, 4.0), 1000)
        self.assertEqual((width, height, scale), (1, 1000, 250.0))
        self.assertAlmostEqual(left, 1.0 - 0.5 / 250)


@unittest.skipUnless(os.access(GERBERHOST, os.X_OK), "gerberhost not built")
class SameGrid(unittest.TestCase):
    """Flashes that both programs paint the same way land on the same pixels to
    within less than one: rectangles and circles at uneven places, in inches
    and in millimetres, the drawing wider than high and higher than wide. (A
    grid one pixel off shows in the exact recall and in the precision of these
    small shapes; the hairline outline of every filled object makes ours half
    a pixel fuller, so exact precision says little.)"""

    files = {
        "in_wide.gbr": b"%FSLAX24Y24*%%MOIN*%%ADD10R,0.1000X0.0700*%%ADD11C,0.0830*%D10*"
                       b"X1234Y-567D03*X31234Y4433D03*D11*X17000Y2000D03*M02*",
        "mm_tall.gbr": b"%FSLAX35Y35*%%MOMM*%%ADD10R,1.27X2.1*%%ADD11C,0.9*%D10*"
                       b"X-3210Y51000D03*X4321Y-98765D03*D11*X0Y0D03*M02*",
    }

    def test_flashes_agree_exactly(self):
        gerbv = pc.peer_program()
        self.assertIsNotNone(gerbv, "gerbv cannot export a PNG (scripts/setup installs it)")
        with tempfile.TemporaryDirectory() as work:
            options = {"gerberhost": GERBERHOST, "gerbv": gerbv, "long": 400, "margin": 20,
                       "fine": 3, "keep": None, "work": work}
            for name, text in self.files.items():
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(text)
                with self.subTest(name):
                    result = pc.compare_file(path, options)
                    self.assertNotIn("error", result)
                    self.assertEqual(result["precision"], 1.0)
                    self.assertEqual(result["recall"], 1.0)
                    self.assertGreaterEqual(result["recall_exact"], 0.99)
                    self.assertTrue(result["extents_ok"], result["extents"])
                    for side, reach in result["reach"].items():
                        self.assertLessEqual(abs(reach), 1, side)


if __name__ == "__main__":
    unittest.main()
