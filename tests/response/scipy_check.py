#!/usr/bin/python3
"""Cross-checks the designed filter sections against scipy.

usage: scipy_check.py RESPONSE_DUMP

RESPONSE_DUMP is our helper program; it prints the sections that the catalogue designs for a
fixed set of cases and the curves that the library draws from them. Two checks:

1. Every curve (section by section, and the one-pass chain) equals scipy's sosfreqz of the
   same sections at the 409 grid frequencies, to 1e-6 dB wherever the level is above -120 dB.
2. The Butterworth, Bessel and Linkwitz-Riley families (low-pass and high-pass, orders 1 to 8,
   corner 1 kHz) equal scipy's analog prototypes (freqs_zpk) in their pass band, below half the
   corner for the low-pass and from 2 to 6 times the corner for the high-pass, within 0.01 dB.
   There the matched design itself is within 0.001 dB of its prototype (Butterworth orders 1
   to 6, Linkwitz-Riley); the rest of the allowance covers table entries a little off the
   textbook ones: Bessel frequency factors 0.06 to 0.7 % above scipy's norm='mag' values (up to
   0.007 dB) and Butterworth order 7's Q 0.8028 (textbook 0.8019, 0.007 dB). Three table entries
   differ from the textbook prototypes on purpose; they are named below and checked against
   the prototype with just that entry changed, and the check fails if one of them ever stops
   differing (the listing would then be stale).

3. The second-order Butterworth low-pass with the low-pass node's smallest Q factor, 0.0001
   (section Q 0.707107 x 0.0001 = 7.07e-5, far below any table Q), equals scipy's analog
   prototype 1 / (s^2 + s/Q + 1) with that Q: within 0.001 dB at 8 and 16 kHz, where the
   section is matched, and within 0.05 dB (its single-precision poles) at every grid point
   up to 16 kHz. A Q raised to 0.0001 instead would lie 3 dB above it.

Exits 77 (skipped) when scipy cannot be imported.
"""

import json
import subprocess
import sys

try:
    import numpy as np
    from scipy import signal
except ImportError as exc:  # pragma: no cover - depends on the machine
    print(f"[  SKIPPED ] scipy check: cannot import scipy/numpy ({exc})")
    sys.exit(77)

SAMPLE_RATE = 48000.0
SOS_TOLERANCE_DB = 1e-6
SOS_FLOOR_DB = -120.0
FAMILY_TOLERANCE_DB = 0.01
CORNER = 1000.0

BUTTERWORTH, BESSEL, LINKWITZ_RILEY = 0, 1, 2
FAMILY_NAMES = {BUTTERWORTH: "Butterworth", BESSEL: "Bessel", LINKWITZ_RILEY: "Linkwitz-Riley"}

# (family, order) -> (description, how the table's prototype differs from the textbook one).
# "pick" chooses the textbook pole pair (of the normalised low-pass) that the entry stands for;
# "w0"/"q" give the table's natural frequency or Q for that pair.
KNOWN_DIFFERENCES = {
    (BUTTERWORTH, 8): ("Butterworth order 8, first Q 2.509 (textbook 2.5629)", "highest_q", {"q": 2.509}),
    (BESSEL, 2): ("Bessel order 2, factor 1.24 (textbook 1.2720)", "highest_q", {"w0": 1.24}),
    (BESSEL, 8): ("Bessel order 8, last factor 1.71838 (textbook about 1.7785)", "lowest_q", {"w0": 1.71838}),
}


def fail(messages):
    for m in messages:
        print("FAIL:", m)
    return 1


def load(dump):
    # `dump` is the program, after a launcher when it was cross-built (Wine).
    out = subprocess.run(dump, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def curve(values, name, what, errors):
    if any(v is None for v in values):
        errors.append(f"{name}: {what} holds a value that is not finite")
        return None
    return np.array(values, dtype=float)


def check_sosfreqz(data, errors):
    grid = np.array(data["grid"])
    worst = 0.0
    for design in data["designs"]:
        name = design["name"]
        sos = np.array([[s[3], s[4], s[5], s[0], s[1], s[2]] for s in design["sections"]])
        if not np.all(np.isfinite(sos)):
            errors.append(f"{name}: a section coefficient is not finite")
            continue
        _, h = signal.sosfreqz(sos, worN=grid, fs=SAMPLE_RATE)
        with np.errstate(divide="ignore"):
            ref = 20.0 * np.log10(np.abs(h))
        shown = ref > SOS_FLOOR_DB
        for what in ("curve", "chain"):
            ours = curve(design[what], name, what, errors)
            if ours is None:
                continue
            if not shown.any():
                continue
            err = np.max(np.abs(ours[shown] - ref[shown]))
            worst = max(worst, err)
            if err > SOS_TOLERANCE_DB:
                i = int(np.argmax(np.where(shown, np.abs(ours - ref), 0)))
                errors.append(f"{name}: {what} differs from sosfreqz by {err:.3g} dB "
                              f"(at {grid[i]:.1f} Hz: ours {ours[i]:.9f}, scipy {ref[i]:.9f})")
    print(f"sosfreqz: {len(data['designs'])} designs, largest difference {worst:.3g} dB")


def pole_pairs(p):
    """Upper-half-plane poles of a normalised low-pass as (w0, Q); real poles have Q None."""
    pairs = []
    for q in p:
        if q.imag > 1e-12:
            pairs.append((abs(q), abs(q) / (-2.0 * q.real)))
        elif abs(q.imag) <= 1e-12:
            pairs.append((-q.real, None))
    return pairs


def from_pairs(pairs):
    poles = []
    for w0, q in pairs:
        if q is None:
            poles.append(-w0)
        else:
            re = -w0 / (2.0 * q)
            im = np.sqrt(max(w0 * w0 - re * re, 0.0))
            poles += [complex(re, im), complex(re, -im)]
    poles = np.array(poles)
    return np.array([]), poles, float(np.real(np.prod(-poles)))  # unity gain at DC


def textbook_lowpass(family, order):
    if family == BUTTERWORTH:
        return signal.butter(order, 1.0, "low", analog=True, output="zpk")
    if family == BESSEL:
        return signal.bessel(order, 1.0, "low", analog=True, norm="mag", output="zpk")
    # Linkwitz-Riley: a Butterworth of half the order, squared.
    z, p, k = signal.butter(order // 2, 1.0, "low", analog=True, output="zpk")
    return np.r_[z, z], np.r_[p, p], k * k


def table_lowpass(family, order):
    """The textbook prototype with the known table difference applied."""
    _, p, _ = textbook_lowpass(family, order)
    pairs = pole_pairs(p)
    _, pick, change = KNOWN_DIFFERENCES[(family, order)]
    second = [i for i, (_, q) in enumerate(pairs) if q is not None]
    key = (lambda i: pairs[i][1])
    i = max(second, key=key) if pick == "highest_q" else min(second, key=key)
    w0, q = pairs[i]
    pairs[i] = (change.get("w0", w0), change.get("q", q))
    return from_pairs(pairs)


def response_db(zpk, lowpass, freqs):
    z, p, k = zpk
    if not lowpass:
        z, p, k = signal.lp2hp_zpk(z, p, k, 1.0)
    _, h = signal.freqs_zpk(z, p, k, worN=freqs / CORNER)
    return 20.0 * np.log10(np.abs(h))


def check_families(data, errors):
    grid = np.array(data["grid"])
    checked = 0
    for design in data["designs"]:
        if design["type"] not in (32, 33):
            continue
        gain, invert, enable, f, slope, family, qfactor = design["params"]
        if f != CORNER or gain != 0 or invert != 0 or enable == 0 or qfactor != 1:
            continue
        lowpass = design["type"] == 32
        order = int(slope) + 1
        family = int(family)
        effective = order + (order % 2) if family == LINKWITZ_RILEY else order
        band = grid <= CORNER / 2 if lowpass else (grid >= 2 * CORNER) & (grid <= 6 * CORNER)
        ours = curve(design["curve"], design["name"], "curve", errors)
        if ours is None:
            continue
        label = f"{'low' if lowpass else 'high'}-pass {FAMILY_NAMES[family]} order {order}"
        textbook = response_db(textbook_lowpass(family, effective), lowpass, grid)
        err = np.max(np.abs(ours[band] - textbook[band]))
        known = KNOWN_DIFFERENCES.get((family, effective))
        if known is None:
            if err > FAMILY_TOLERANCE_DB:
                errors.append(f"{label}: differs from the analog prototype by {err:.4f} dB in its pass band")
        else:
            adjusted = response_db(table_lowpass(family, effective), lowpass, grid)
            err_adj = np.max(np.abs(ours[band] - adjusted[band]))
            print(f"known difference, {label}: {known[0]}: {err:.4f} dB from the textbook prototype, "
                  f"{err_adj:.4f} dB from the prototype with that entry")
            if err_adj > FAMILY_TOLERANCE_DB:
                errors.append(f"{label}: differs from the prototype with the table entry by {err_adj:.4f} dB")
            if err <= FAMILY_TOLERANCE_DB:
                errors.append(f"{label}: listed as a known difference but matches the textbook prototype")
        checked += 1
    if checked != 2 * 3 * 8:
        errors.append(f"expected 48 family designs at {CORNER:g} Hz, found {checked}")
    print(f"analog prototypes: {checked} family designs checked")


def check_small_q(data, errors):
    grid = np.array(data["grid"])
    design = next((d for d in data["designs"] if d["name"] == "lowpass Q factor 0.0001"), None)
    if design is None:
        errors.append("the small-Q low-pass design is missing from the dump")
        return
    ours = curve(design["curve"], design["name"], "curve", errors)
    if ours is None:
        return
    q = float(np.float32(0.707107)) * float(np.float32(design["params"][6]))
    _, h = signal.freqs([1.0], [1.0, 1.0 / q, 1.0], worN=grid / CORNER)
    ref = 20.0 * np.log10(np.abs(h))
    matched = np.isin(grid, [8000.0, 16000.0])
    band = grid <= 16000.0
    err_matched = np.max(np.abs(ours[matched] - ref[matched]))
    err_band = np.max(np.abs(ours[band] - ref[band]))
    if err_matched > 1e-3:
        errors.append(f"small-Q low-pass: {err_matched:.4f} dB from the prototype at 8 and 16 kHz")
    if err_band > 0.05:
        errors.append(f"small-Q low-pass: {err_band:.4f} dB from the prototype up to 16 kHz")
    print(f"small-Q low-pass (Q {q:.4g}): {err_matched:.2g} dB at the matched points, "
          f"{err_band:.3f} dB up to 16 kHz")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    data = load(sys.argv[1:])
    errors = []
    check_sosfreqz(data, errors)
    check_families(data, errors)
    check_small_q(data, errors)
    if errors:
        return fail(errors)
    print("scipy check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
