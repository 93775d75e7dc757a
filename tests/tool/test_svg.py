"""response --svg: the file parses as XML with one path per curve and the axis titles and ticks of
its kind, each curve in the colour the JSON reports (darker, of the same hue, only where it would
not stand out on white) and named in the legend by what it draws; rendered by headless Chromium,
the curves' pixels lie where the numbers put them and a wrapping phase leaves no line across the
plot. The rendering part skips, saying why, where Chromium is not installed."""
import colorsys
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
import tooltest as t  # noqa: E402

NS = {"s": "http://www.w3.org/2000/svg"}
BAND = 'Add(Parametric(1000, 12, 2, Color(255, 0, 0), "mid"), Parametric(100, -6, 1, 1, "low"))'


def plot(text, *args):
    path = t.temp_path("plot-%d.svg" % abs(hash((text, args))))
    r = t.run("response", text, "--svg", path, "--json", *args)
    if r.returncode != 0:
        raise AssertionError(f"{text}: exit {r.returncode}: {r.stderr}")
    return ET.parse(path).getroot(), json.loads(r.stdout), path


def texts(root, cls):
    return [e.text for e in root.iter("{%s}text" % NS["s"]) if cls in (e.get("class") or "").split()]


def curves(root):
    return [p for p in root.iter("{%s}path" % NS["s"]) if "curve" in (p.get("class") or "").split()]


def legend(root):
    group = [g for g in root.iter("{%s}g" % NS["s"]) if g.get("class") == "legend"][0]
    return group.findall("s:g", NS), [e.text for e in group.iter("{%s}text" % NS["s"])]


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def contrast_on_white(colour):
    """WCAG 2 contrast ratio against white, from the relative luminance of sRGB."""
    def linear(v):
        s = v / 255
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in rgb(colour))
    return 1.05 / (0.2126 * r + 0.7152 * g + 0.0722 * b + 0.05)


def hue_and_saturation(colour):
    h, s, _ = colorsys.rgb_to_hsv(*(v / 255 for v in rgb(colour)))
    return h, s


class Frame:
    """Where a number lands, from the plot's own frame and spans."""

    def __init__(self, root):
        g = lambda k: float(root.get("data-" + k))  # noqa: E731
        self.left, self.top, self.right, self.bottom = g("plot-left"), g("plot-top"), g("plot-right"), g("plot-bottom")
        self.xlo, self.xhi, self.ylo, self.yhi = g("x-low"), g("x-high"), g("y-low"), g("y-high")
        self.log = root.get("data-x-log") == "1"

    def px(self, x, y):
        if self.log:
            tx = (math.log10(x) - math.log10(self.xlo)) / (math.log10(self.xhi) - math.log10(self.xlo))
        else:
            tx = (x - self.xlo) / (self.xhi - self.xlo)
        ty = (y - self.ylo) / (self.yhi - self.ylo)
        return self.left + tx * (self.right - self.left), self.bottom - ty * (self.bottom - self.top)


class SvgStructure(unittest.TestCase):
    def test_one_path_per_curve_in_the_colour_the_data_reports(self):
        # Red (4.0:1 on white) stands out enough for a line, not for text; pure green, yellow and
        # white do not even for a line.
        cases = [BAND, "Dynamics(0, -20, 4, 1)", 'Parametric(1000, 6, 2, Color(255, 255, 0), "yellow")',
                 'Parametric(1000, 6, 2, Color(255, 255, 255), "white")', "Parametric(100, 6, 2, 1)"]
        for text in cases:
            with self.subTest(text=text):
                root, got, _ = plot(text)
                data = [c for g in got["graphs"] for c in g["curves"]]
                paths = curves(root)
                self.assertEqual(len(paths), len(data))
                self.assertEqual([p.get("data-style") for p in paths], [c["style"] for c in data])
                for path, curve in zip(paths, data):
                    own, drawn = curve["colour"], path.get("stroke")
                    self.assertEqual(path.get("data-colour"), own)
                    if contrast_on_white(own) >= 3:
                        self.assertEqual(drawn, own)
                    else:
                        # Darkened only as far as it takes, keeping the hue.
                        self.assertTrue(3 <= contrast_on_white(drawn) < 3.2, (own, drawn))
                        self.assertLess(max(rgb(drawn)), max(rgb(own)))
                        for a, b in zip(hue_and_saturation(drawn), hue_and_saturation(own)):
                            self.assertAlmostEqual(a, b, delta=0.02)
                        self.assertIn(f"* {own} drawn as {drawn} for contrast", legend(root)[1])
                for label in [e for e in root.iter("{%s}text" % NS["s"]) if e.get("class") == "handle-label"]:
                    self.assertGreaterEqual(contrast_on_white(label.get("fill")), 4.5)
                # A handle set is drawn in its node's colour, as the data says: the red sum and
                # the red band's handle share it.
                if text == BAND:
                    self.assertEqual([p.get("stroke") for p in paths], ["#FF0000", "#FF0000", "#000000"])
                    self.assertEqual(len(legend(root)[0]), len(data))
        self.assertIn("mid 0,0", texts(plot(BAND)[0], "handle-label"))  # label and drag numbers
        self.assertIn("low 1,0", texts(plot(BAND)[0], "handle-label"))

    def test_the_legend_names_what_each_curve_draws(self):
        cases = [
            (BAND, ["gain", 'handle 0 "mid" (frequency, gain)', 'handle 1 "low" (frequency, gain)']),
            ("Allpass(1000, 0, 0.7, 1, 1)", ["phase", "handle 0 (frequency, phase)"]),
            ("Dynamics(0, -20, 4, 1)", ["transfer *", "handle 0 (input, output) *",
                                        "* #00FF00 drawn as #00AD00 for contrast"]),
            ("Taper(0, 60, 1, 50, 3, 1)", ["output", "handle 0 (position, output) *",
                                           "* #00FF00 drawn as #00AD00 for contrast"]),
            ('Parametric(1000, 6, 2, 1) Allpass(500, 0, 1, 2, 1, "ap")',
             ["expression 0: gain", "expression 0: handle 0 (frequency, gain)", "expression 1: phase",
              'expression 1: handle 0 "ap" (frequency, phase)']),
        ]
        for text, names in cases:
            with self.subTest(text=text):
                self.assertEqual(legend(plot(text)[0])[1], names)

    def test_lines_of_one_colour_are_told_apart_by_their_dashes(self):
        root, got, _ = plot("Parametric(1000, 6, 2, 1) Parametric(3000, -6, 2, 1) Parametric(100, 3, 2, 1)")
        lines = [p for p in curves(root) if p.get("data-style") == "curve"]
        self.assertEqual({p.get("stroke") for p in lines}, {"#000000"})  # all black, as the data says
        dashes = [p.get("stroke-dasharray") for p in lines]
        self.assertIsNone(dashes[0])
        self.assertEqual(len(set(dashes)), 3)
        swatches = [e.find("s:line", NS) for e in legend(root)[0] if e.find("s:line", NS) is not None]
        self.assertEqual([e.get("stroke-dasharray") for e in swatches], dashes)

    def test_a_wrapping_phase_breaks_its_line(self):
        # One all-pass wraps at 1 kHz; a chain of two adds phases beyond a half turn and wraps
        # where each of them does.
        for text, count in [("Allpass(1000, 0, 0.7, 1, 1)", 1),
                            ("Add(Allpass(1000, 0, 0.7, 1), Allpass(5000, 0, 0.7, 1))", 2)]:
            with self.subTest(text=text):
                root, got, _ = plot(text)
                points = got["graphs"][0]["curves"][0]["points"]
                wraps = [i for i in range(1, len(points)) if abs(points[i][1] - points[i - 1][1]) > 180]
                self.assertEqual(len(wraps), count)
                subpaths = [p.split() for p in curves(root)[0].get("d").split("M")[1:]]
                self.assertEqual([len(p) for p in subpaths],
                                 [b - a for a, b in zip([0] + wraps, wraps + [len(points)])])
        # Points the axes cannot place (a handle at 0 Hz) break a line and draw nothing.
        root, _, _ = plot("Parametric(0, 6, 2, 1)")
        for path in curves(root):
            self.assertNotRegex(path.get("d"), "nan|inf")

    def test_two_formats_never_share_standard_output(self):
        for extra in (["--json"], ["--csv"]):
            with self.subTest(extra=extra):
                r = t.run("response", BAND, "--svg", "-", *extra)
                self.assertEqual(r.returncode, 2)
                self.assertIn("would both write to standard output", r.stderr)
                self.assertNotIn("<svg", r.stdout)
                if extra == ["--json"]:
                    self.assertEqual(json.loads(r.stdout)["error"]["exit_code"], 2)  # the one format asked for
                else:
                    self.assertEqual(r.stdout, "")
        # Different places are fine: the plot alone on standard output, or a file beside JSON.
        r = t.run("response", BAND, "--svg", "-")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(curves(ET.fromstring(r.stdout.encode()))), 3)
        root, got, _ = plot(BAND)
        self.assertEqual(len(got["graphs"][0]["curves"]), len(curves(root)))

    def test_axes_of_each_kind(self):
        cases = [
            (BAND, "Frequency (Hz)", "Gain (dB)", {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}),
            ("Allpass(1000, 0, 0.7, 1, 1)", "Frequency (Hz)", "Phase (degrees)", {"100", "1k", "10k"}),
            ("Dynamics(0, -20, 4, 1)", "Input (dB)", "Output (dB)", {"-48", "-24", "0"}),
            ("Taper(0, 60, 1, 50, 3, 1)", "Position (%)", "Output (%)", {"0", "50", "100"}),
        ]
        for text, x, y, ticks in cases:
            with self.subTest(text=text):
                root, _, _ = plot(text)
                titles = texts(root, "axis-title")
                self.assertEqual(titles, [x, y])
                self.assertTrue(ticks <= set(texts(root, "x")), texts(root, "x"))
        root, _, _ = plot(BAND)
        # Decades darker than the 1-2-5 lines between them.
        grid = [g for g in root.iter("{%s}g" % NS["s"]) if g.get("class") == "grid"][0]
        strokes = [e.get("stroke") for e in grid.findall("s:line", NS)]
        self.assertGreaterEqual(strokes.count("#B0B0B0"), 3)  # 100, 1k, 10k (and the 0 dB line)
        self.assertGreaterEqual(strokes.count("#E2E2E2"), 7)

    def test_a_title_with_markup_characters_stays_well_formed(self):
        root, _, _ = plot('Parametric(1000, 6, 2, 1, "<&>\\x22")')
        self.assertEqual(root.find("s:title", NS).text, 'Parametric(1000, 6, 2, 1, "<&>\\x22")')
        self.assertIn('<&>" 0,0', texts(root, "handle-label"))


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class SvgRendering(unittest.TestCase):
    def setUp(self):
        if not chromium():
            raise unittest.SkipTest("chromium is not installed (Debian package chromium)")

    def screenshot(self, svg_path):
        from PIL import Image  # python3-pil
        profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=t.temp_path(""))
        png = svg_path + ".png"
        args = [chromium(), "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile,
                "--window-size=%d,600" % (int(float(ET.parse(svg_path).getroot().get("width"))) + 40),
                "--screenshot=" + png, "file://" + svg_path]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        subprocess.run(args, capture_output=True, timeout=60, check=True)
        return Image.open(png).convert("RGB")

    @staticmethod
    def near(image, x, y, colour, radius=3, tolerance=90):
        want = rgb(colour)
        for dx in range(-radius, radius + 1):
            for dy in range(-radius, radius + 1):
                px = image.getpixel((int(round(x)) + dx, int(round(y)) + dy))
                if sum(abs(a - b) for a, b in zip(px, want)) < tolerance:
                    return True
        return False

    def test_curve_pixels_are_where_the_numbers_say(self):
        for text in [BAND, "Dynamics(0, -20, 4, 1)", "Allpass(1000, 0, 0.7, 1, 1)"]:
            with self.subTest(text=text):
                root, got, path = plot(text)
                image = self.screenshot(path)
                frame = Frame(root)
                paths = curves(root)
                first = got["graphs"][0]["curves"][0]
                colour = paths[0].get("stroke")
                points = first["points"]
                if first["style"] == "transfer":
                    # A few corners under handle points: look along the lines between them.
                    points = [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in zip(points, points[1:])]
                for x, y in points[:: max(1, len(points) // 12)]:
                    if not frame.ylo <= y <= frame.yhi:
                        continue
                    self.assertTrue(self.near(image, *frame.px(x, y), colour), f"no {colour} at ({x}, {y})")
                # Where the curve is not, its colour is not: half the span away from a point.
                x, y = points[len(points) // 2]
                away = y + (frame.yhi - frame.ylo) / 2 if y < (frame.ylo + frame.yhi) / 2 else y - (frame.yhi - frame.ylo) / 2
                if first["style"] == "curve":
                    self.assertFalse(self.near(image, *frame.px(x, away), colour))
                # The handle points too, in their own colour.
                for handles, path_element in zip(got["graphs"][0]["curves"][1:], paths[1:]):
                    for hx, hy in handles["points"]:
                        if frame.ylo <= hy <= frame.yhi and frame.xlo < hx < frame.xhi:
                            self.assertTrue(self.near(image, *frame.px(hx, hy), path_element.get("stroke"), 5))

    def test_known_points_in_known_colours(self):
        # A 12 dB peak at 1 kHz in red, which stands out on white as it is; a 4:1 compressor above
        # -20 dB in pure green, which is drawn darker: 1:1 below the threshold, -17 dB out at -8 in.
        cases = [('Parametric(1000, 12, 2, Color(255, 0, 0), "mid")', "#FF0000", [(1000, 12), (50, 0), (10000, 0)]),
                 ("Dynamics(0, -20, 4, 1)", None, [(-34, -34), (-8, -17)])]
        for text, colour, known in cases:
            with self.subTest(text=text):
                root, _, path = plot(text)
                image, frame = self.screenshot(path), Frame(root)
                drawn = curves(root)[0].get("stroke")
                if colour:
                    self.assertEqual(drawn, colour)
                else:
                    self.assertGreaterEqual(contrast_on_white(drawn), 3)
                for x, y in known:
                    self.assertTrue(self.near(image, *frame.px(x, y), drawn, 3, 30), f"no {drawn} at ({x}, {y})")

    def test_no_line_across_a_phase_wrap(self):
        root, got, path = plot("Allpass(1000, 0, 0.7, 1)")  # no handle point on the way
        image, frame = self.screenshot(path), Frame(root)
        colour = curves(root)[0].get("stroke")
        points = got["graphs"][0]["curves"][0]["points"]
        i = next(i for i in range(1, len(points)) if abs(points[i][1] - points[i - 1][1]) > 180)
        (xa, ya), (xb, yb) = frame.px(*points[i - 1]), frame.px(*points[i])
        # The ends themselves are drawn: the curve runs up to each side of the wrap.
        self.assertTrue(self.near(image, xa, ya, colour))
        self.assertTrue(self.near(image, xb, yb, colour))
        # Between them, away from the steep ends, the vertical holds nothing of the curve's colour.
        top, bottom = sorted((ya, yb))
        margin = (bottom - top) * 0.12
        x = round((xa + xb) / 2)
        hits = [(x + dx, y) for dx in (-1, 0, 1) for y in range(int(top + margin), int(bottom - margin))
                if self.near(image, x + dx, y, colour, 0)]
        self.assertEqual(hits, [], f"{colour} across the wrap between ({xa:.1f}, {ya:.1f}) and ({xb:.1f}, {yb:.1f})")


if __name__ == "__main__":
    t.main(sys.argv)
