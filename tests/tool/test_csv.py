"""response --csv read back with Python's csv module: RFC 4180 quoting of labels that hold the
separator, quotes or line breaks, units in the header, and the same numbers as --json."""
import csv
import io
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tooltest as t  # noqa: E402

COMMON = ["expression", "keyword", "curve", "style", "drag_curve", "label", "colour", "point"]


def read(*args):
    r = t.run("response", *args, "--csv", raw=True)
    if r.returncode != 0:
        raise AssertionError(f"{args}: exit {r.returncode}: {r.stderr}")
    # RFC 4180 ends records with CRLF; the module is given the raw text to see them.
    text = r.stdout.decode("utf-8")
    return list(csv.reader(io.StringIO(text, newline=""))), text


class Csv(unittest.TestCase):
    def test_header_names_the_units_of_each_kind(self):
        cases = [
            (["Parametric(1000, 6, 2)"], ["frequency_hz", "gain_db"]),
            (["Allpass(1000, 0, 1, 1)"], ["frequency_hz", "phase_deg"]),
            (["Dynamics(0, -20, 4, 1)"], ["input_db", "output_db"]),
            (["Taper(0, 60, 1, 50, 3, 1)"], ["position_percent", "output_percent"]),
            (["Parametric(1000, 6, 2) Allpass(1000, 0, 1, 1)"], ["frequency_hz", "y", "y_unit"]),  # mixed
        ]
        for args, columns in cases:
            with self.subTest(args=args):
                rows, raw = read(*args)
                self.assertEqual(rows[0], COMMON + columns)
                self.assertTrue(all(len(row) == len(rows[0]) for row in rows))
                self.assertTrue(raw.endswith("\r\n") and "\n" not in raw.replace("\r\n", ""),
                                "records end in CRLF")

    def test_labels_with_separators_quotes_and_line_breaks_read_back_whole(self):
        # The label slot's display string: a literal may hold commas and (through \n) a line feed.
        for literal, label in [('"a,b"', "a,b"), ('"x\\ny"', "x\ny"), ('"c,\\x22q\\x22"', 'c,"q"')]:
            with self.subTest(label=label):
                rows, _ = read(f"Parametric(1000, 6, 2, 1, {literal})")
                handles = [r for r in rows[1:] if r[3] == "handles"]
                self.assertEqual(len(handles), 1)
                self.assertEqual(handles[0][5], label)
                self.assertEqual(handles[0][4], "0")  # its drag curve

    def test_the_numbers_are_the_json_ones(self):
        text = 'Add(Parametric(100, -4, 1, 1, "low"), Parametric(3000, 6, 2, Color(255, 0, 0), "mid"))'
        rows, _ = read(text)
        got = json.loads(t.run("response", text, "--json").stdout)
        expect = []
        for g in got["graphs"]:
            for c in g["curves"]:
                for i, (x, y) in enumerate(c["points"]):
                    expect.append([g["expression"], g["keyword"], c["curve"], c["style"], c["drag_curve"], c["label"],
                                   c["colour"], i, x, y])
        self.assertEqual(len(rows) - 1, len(expect))
        for row, e in zip(rows[1:], expect):
            drag = None if row[4] == "" else int(row[4])
            self.assertEqual([int(row[0]), row[1], int(row[2]), row[3], drag, row[5], row[6], int(row[7]),
                              float(row[8]), float(row[9])], e)


if __name__ == "__main__":
    t.main(sys.argv)
