"""The response group of the Python package: curves as numpy arrays, compared with scipy's
evaluation of the very sections the library designs, and the handle drags of the library's
worked examples."""

import numpy as np
import pytest
from scipy import signal

import tesmar

TOLERANCE_DB = 1e-6
FLOOR_DB = -120.0  # deep in a stop band both sides are only rounding


def scipy_db(sos):
    _, h = signal.sosfreqz(sos, worN=tesmar.response_grid(), fs=tesmar.SAMPLE_RATE)
    with np.errstate(divide="ignore"):  # an exact zero on the grid is minus infinity, below the floor
        return 20 * np.log10(np.abs(h))


def assert_curve_matches(curve, sos):
    expected = scipy_db(sos)
    shown = expected > FLOOR_DB
    assert shown.sum() > 100
    worst = np.max(np.abs(curve.y[shown] - expected[shown]))
    assert worst < TOLERANCE_DB, f"{worst} dB apart"


def test_grid():
    grid = tesmar.response_grid()
    assert grid.shape == (409,)
    assert (grid[0], grid[408]) == (15, 24000)
    assert grid[4] == pytest.approx(20)
    assert grid[1:4] == pytest.approx([16.12, 17.32, 18.61], abs=0.01)
    assert np.all(np.diff(grid) > 0)


# (logic text, the catalogue design of the same sections)
SECTION_CASES = [
    ("Parametric(1000, 6, 2)", ("peaking", 1000, 6, 2, 1)),
    ("Parametric(80, -12, 0.5)", ("peaking", 80, -12, 0.5, 1)),
    ("Parametric(15000, 9, 8)", ("peaking", 15000, 9, 8, 1)),
    ("LowShelf(200, 6)", ("low_shelf", 200, 6, 1, 1)),
    ("HighShelf(5000, -9)", ("high_shelf", 5000, -9, 1, 1)),
    ("Rumble(40)", ("rumble", 40, 0, 1, 1)),
    ("Highpass1(100, 0, 1, 3, 0)", ("highpass_family", 0, 0, 1, 100, 3, 0, 1)),
    ("Highpass1(250, -3, 1, 7, 2)", ("highpass_family", -3, 0, 1, 250, 7, 2, 1)),
    ("Highpass1(1000, 0, 1, 1, 1)", ("highpass_family", 0, 0, 1, 1000, 1, 1, 1)),
] + [(f"FlexEQ({kind}, 2000, 4, 1.5)", ("general", kind, 2000, 4, 1.5, 1)) for kind in range(11)]


@pytest.mark.parametrize("text, design", SECTION_CASES, ids=[c[0] for c in SECTION_CASES])
def test_curves_equal_scipy_of_the_designed_sections(text, design):
    sos = tesmar.design_sections(*design)
    assert sos.shape[1] == 6
    with tesmar.parse(text) as logic:
        logic.evaluate()
        curve = logic.response("frequency")[0]
    assert (curve.kind, curve.style) == ("frequency", "curve")
    np.testing.assert_array_equal(curve.x, tesmar.response_grid())
    assert_curve_matches(curve, sos)


def test_a_sum_of_equalisers_is_the_cascade_of_their_sections():
    sos = np.vstack([tesmar.design_sections("peaking", 1000, 6, 2, 1),
                     tesmar.design_sections("low_shelf", 100, -6, 1, 1),
                     tesmar.design_sections("general", 7, 60, 0, 0.707, 1)])
    with tesmar.parse("Add(Parametric(1000, 6, 2), LowShelf(100, -6), FlexEQ(7, 60, 0, 0.707))") as logic:
        assert_curve_matches(logic.response()[0], sos)


def test_design_errors():
    with pytest.raises(tesmar.ArgumentError):
        tesmar.design_sections("peaking", 1000, 6)  # four parameters
    with pytest.raises(tesmar.ArgumentError):
        tesmar.design_sections(99, 1, 2, 3)
    with pytest.raises(KeyError):
        tesmar.design_sections("notch", 1, 2, 3)


def test_handles_colours_labels_and_sequences():
    with tesmar.parse('Node(1000, 3, 1, "x")\nParametric(500, -3, 1, Color(0, 255, 0), "mid")') as logic:
        curves = logic.response()
    assert [(c.expression, c.style, c.handle) for c in curves] == [
        (0, "curve", False), (0, "handles", True), (1, "curve", False), (1, "handles", True)]
    assert curves[1].points.tolist() == [[1000, 3]]
    assert curves[1].label == "x"
    assert curves[0].y == pytest.approx(np.full(409, 3.0))  # a node draws its level
    assert (curves[3].label, curves[3].rgb) == ("mid", (0, 255, 0))
    assert curves[3].color == 0xFF00FF00
    assert curves[3].x.base is curves[3].points or curves[3].x.base is curves[3].points.base


def test_add_appends_every_handle_and_ifelse_draws_its_branch():
    with tesmar.parse("Add(Parametric(100, 3, 1, 1), Parametric(LogControl(8, 20, 20000), 6, 1, 1))") as logic:
        curves = logic.response()
        assert len(curves) == 3
        assert logic.drag(2, 0, x=20000) == tesmar.Inverse(8, 65535)  # the second argument's handle
        assert logic.drag(1, 0, x=200) is None  # the first's frequency is a number, no control
        with pytest.raises(tesmar.ArgumentError):
            logic.drag(3, 0, x=1)  # no such curve
        with pytest.raises(tesmar.ArgumentError):
            logic.drag(2, 1, x=1)  # no such point
    for condition, level in ((0, -2), (1, 5)):
        with tesmar.parse(f"IfElse({condition}, Node(1000, 5), Node(1000, -2))") as logic:
            assert logic.response()[0].y == pytest.approx(np.full(409, level))


def test_taper_and_dynamics_kinds():
    with tesmar.parse("7") as logic:
        taper = logic.response("taper")
        assert len(taper) == 1 and taper[0].kind == "taper"
        assert taper[0].x.tolist() == list(range(101))
        assert set(taper[0].y) == {7}
        assert logic.response("dynamics") == []
        with pytest.raises(tesmar.ArgumentError):
            logic.response("phase")


def test_drag_worked_examples():
    text = "Parametric(LogControl(5, 20, 20000), LinearControl(6, -12, 12), 2, 1)"
    with tesmar.parse(text) as logic:
        with pytest.raises(tesmar.StateError):
            logic.drag(1, 0, x=1000)  # no curves yet
        curves = logic.response()
        handle = curves[1]
        assert logic.drag(handle, 0, x=632.46).controller == 5
        assert abs(logic.drag(handle, 0, x=632.46).value - 32768) <= 1
        assert logic.drag(handle, 0, y=0) == tesmar.Inverse(6, 32768)
        assert logic.drag(handle, 0, y=99) == tesmar.Inverse(6, 65535)  # limited to the range
        with pytest.raises(tesmar.ArgumentError):
            logic.drag(curves[0], 0, x=100)  # the response itself is no handle
        with pytest.raises(tesmar.ArgumentError):
            logic.drag(handle, 0)
    # a compressor with threshold -20 dB: dragging point 2 to -10 dB asks its ratio for 2
    with tesmar.parse("Dynamics(0, -20, LinearControl(2, 0, 20), 1)") as logic:
        curves = logic.response("dynamics")
        handle = next(c for c in curves if c.handle)
        assert logic.drag(handle, 2, y=-10) == tesmar.Inverse(2, 6554)
        assert logic.drag(handle, 2, y=-25) == tesmar.Inverse(2, 65535)
    # a 10-band graphic equaliser: a y move of point 3 goes to the gain in slot 5
    with tesmar.parse("GraphicEQ(10, 1, 0, 0, 0, LinearControl(9, -12, 12), 0, 0, 0, 0, 0, 0, 1)") as logic:
        handle = logic.response()[1]
        assert handle.points.shape == (10, 2)
        assert logic.drag(handle, 3, y=0) == tesmar.Inverse(9, 32768)
        assert logic.drag(handle, 3, x=500) is None
