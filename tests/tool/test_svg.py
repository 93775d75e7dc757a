"""response --svg: the file parses as XML with one path per curve and the axis titles and ticks of
its kind; rendered by headless Chromium, the curves' pixels lie where the numbers put them.
The rendering part skips, saying why, where Chromium is not installed."""
import json
import math
import os
import shutil
import subprocess
import sys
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
    def test_one_path_per_curve_each_in_its_own_colour(self):
        root, got, _ = plot(BAND)
        paths = curves(root)
        n = sum(len(g["curves"]) for g in got["graphs"])
        self.assertEqual(len(paths), n)
        self.assertEqual(len({p.get("stroke") for p in paths}), n)
        self.assertEqual([p.get("data-style") for p in paths], ["curve", "handles", "handles"])
        self.assertIn("mid 0,0", texts(root, "handle-label"))  # label and drag numbers
        self.assertIn("low 1,0", texts(root, "handle-label"))
        legend = [g for g in root.iter("{%s}g" % NS["s"]) if g.get("class") == "legend"][0]
        self.assertEqual(len(legend.findall("s:text", NS)), n)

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
    def screenshot(self, svg_path):
        from PIL import Image  # python3-pil
        profile = t.temp_path("chromium-profile-%d" % abs(hash(svg_path)))
        os.makedirs(profile)
        png = svg_path + ".png"
        args = [chromium(), "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile,
                "--window-size=1000,600", "--screenshot=" + png, "file://" + svg_path]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        subprocess.run(args, capture_output=True, timeout=60, check=True)
        return Image.open(png).convert("RGB")

    @staticmethod
    def near(image, x, y, colour, radius=3):
        want = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
        for dx in range(-radius, radius + 1):
            for dy in range(-radius, radius + 1):
                px = image.getpixel((int(round(x)) + dx, int(round(y)) + dy))
                if sum(abs(a - b) for a, b in zip(px, want)) < 90:
                    return True
        return False

    def test_curve_pixels_are_where_the_numbers_say(self):
        if not chromium():
            raise unittest.SkipTest("chromium is not installed (Debian package chromium)")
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


if __name__ == "__main__":
    t.main(sys.argv)
