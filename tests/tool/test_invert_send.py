"""logic invert --send, then net get, against a unit on 127.0.13.1 (tesmar net serve-controls, a
library host): the value the inverse sends is the one the unit then holds, and it makes the text
show what was asked for."""
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tooltest as t  # noqa: E402

N = t.net("127.0.13", hosts=(1, 2))  # the /24 of this test

UNIT = N + ".1"
TARGET = ["--send", "--ip", UNIT, "--bind", N + ".2"]


def tool_json(*args):
    r = t.run(*args, "--json")
    if r.returncode != 0:
        raise AssertionError(f"{args}: exit {r.returncode}: {r.stderr}")
    return json.loads(r.stdout)


def held(controller):
    return tool_json("net", "get", "--ip", UNIT, "--bind", N + ".2", "--controller", str(controller),
                     "--timeout", "2000")["value"]


class InvertSend(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.unit = t.Serving("net", "serve-controls", "--bind", UNIT, "--json", role="unit")

    @classmethod
    def tearDownClass(cls):
        cls.unit.stop()

    def test_a_typed_value_sent_and_read_back(self):
        text = 'Format("%s Hz", LogControl(5,20,20000))'
        answer = tool_json("logic", "invert", text, "--display", "1000 Hz", *TARGET)
        self.assertEqual(answer["controller"], 5)
        self.assertTrue(answer["sent"])
        self.assertEqual(held(5), answer["value"])
        shown = tool_json("logic", "eval", text, "--value", "5=%d" % answer["value"])["display"]
        self.assertAlmostEqual(float(shown.split()[0]), 1000.0, delta=0.2)
        self.assertEqual(answer["display_after"], shown)

    def test_both_channels_of_a_linked_stereo_control(self):
        answer = tool_json("logic", "invert", "LinearControlStereo(1, 7, 8, -15, 15)", "--display", "5", *TARGET)
        self.assertEqual((answer["controller"], answer["second"]["controller"]), (7, 8))
        self.assertEqual(held(7), answer["value"])
        self.assertEqual(held(8), answer["second"]["value"])

    def test_a_handle_drag_sent_and_read_back(self):
        text = "Parametric(LogControl(9,20,20000), LinearControl(10,-15,15), 1, 1)"
        r = t.run("logic", "invert", text, "--drag", "0,0,y=-6", *TARGET)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^controller 10 = \d+\n$")
        value = int(r.stdout.split()[-1])
        self.assertEqual(held(10), value)
        at = re.search(r"the handle then stands at \(([-\d.e]+), ([-\d.e]+)\)", r.stderr)
        self.assertAlmostEqual(float(at.group(2)), -6.0, delta=30.0 / 65535)  # one controller step
        self.assertAlmostEqual(float(at.group(1)), 20.0, places=6)  # the frequency did not move
        # The unit printed each set it took, as a JSON line with its time.
        sets = [json.loads(line) for line in self.unit.text().splitlines() if line.startswith("{")]
        self.assertIn({"event": "set", "controller": 10, "value": value},
                      [{k: s[k] for k in ("event", "controller", "value")} for s in sets])


if __name__ == "__main__":
    t.main(sys.argv)
