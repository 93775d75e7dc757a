"""--json of the network commands on 127.0.15.*: discovery of a serving tool (every instance asked,
data on standard output, the summary on standard error), and get, watch, set and serve-controls
against a library host, their streams one JSON object per line with a time."""
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tooltest as t  # noqa: E402

N = t.net("127.0.15", hosts=(1, 2, 3, 4, 5))  # the /24 of this test

ISO = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$"


class Discovery(unittest.TestCase):
    def test_discover_lists_the_serving_host(self):
        serve = t.start("net", "serve", "--name", "JsonBench", "--bind", N + ".1", "--json", role="serve")
        try:
            time.sleep(0.3)
            r = t.run("net", "discover", "--network", N + ".1/32", "--bind", N + ".2", "--timeout", "500",
                      "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            got = json.loads(r.stdout)
            self.assertEqual(got["network"], N + ".1/255.255.255.255")
            units = [u for u in got["units"] if u["name"] == "JsonBench"]
            self.assertEqual(len(units), 1)
            unit = units[0]
            self.assertEqual((unit["address"], unit["port"], unit["instance"]), (N + ".1", 49216, 0))
            self.assertEqual((unit["family"]["code"], unit["type"]["code"], unit["sub_type"]), (6, 25, 1))
            self.assertIn("1 unit found", r.stderr)
            # Text: data lines only on standard output, no title text of the library's items.
            r = t.run("net", "discover", "--network", N + ".1", "--mask", "255.255.255.255", "--bind",
                      N + ".2", "--timeout", "500")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, "^" + re.escape(N + ".1") + r" +port 49216 +site 0 +JsonBench \(")
            self.assertNotIn("Wrapper", r.stdout)
            self.assertNotIn("found", r.stdout)
        finally:
            code, out, err = t.interrupt(serve)
        self.assertEqual(code, 130, err)
        answered = [json.loads(line) for line in out.splitlines()]
        self.assertGreaterEqual(len(answered), 2)
        for a in answered:
            self.assertEqual(a["event"], "answered")
            self.assertRegex(a["time"], ISO)


class Controls(unittest.TestCase):
    UNIT = N + ".3"

    def test_get_watch_and_set_streams(self):
        unit = t.Serving("net", "serve-controls", "--bind", self.UNIT, "--value", "9=4321", "--json", role="unit")
        try:
            me = ["--ip", self.UNIT, "--bind", N + ".4"]
            r = t.run("net", "get", *me, "--controller", "9", "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout), {"controller": 9, "value": 4321})
            watch = t.start("net", "watch", "--ip", self.UNIT, "--bind", N + ".5", "--controller", "9",
                            "--controller", "5", "--count", "2", "--seconds", "20", "--json", role="w")
            time.sleep(0.5)
            r = t.run("net", "set", *me, "--controller", "5", "--value", "77", "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout), {"controller": 5, "value": 77, "verified": False})
            out, err = watch.communicate(timeout=20)
            self.assertEqual(watch.returncode, 0, err)
            lines = [json.loads(line) for line in out.splitlines()]
            self.assertEqual([(l["controller"], l["value"]) for l in lines], [(9, 4321), (5, 77)])
            for l in lines:
                self.assertRegex(l["time"], ISO)
            r = t.run("net", "set", *me, "--controller", "5", "--value", "78", "--verify", "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout), {"controller": 5, "value": 78, "verified": True})
        finally:
            unit.stop()
        sets = [json.loads(line) for line in unit.text().splitlines() if line.startswith("{")]
        self.assertEqual([(s["event"], s["controller"], s["value"]) for s in sets], [("set", 5, 77), ("set", 5, 78)])
        self.assertRegex(sets[0]["time"], ISO)


if __name__ == "__main__":
    t.main(sys.argv)
