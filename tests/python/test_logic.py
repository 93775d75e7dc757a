"""The logic group of the Python package, on the worked examples of the library's own tests."""

import math

import pytest

import tesmar


@pytest.mark.parametrize("text, canonical, reads_back", [
    ("add( 1 ,\tLogControl(5,20,20000))", "Add( 1, LogControl( 5, 20, 20000 ) )", True),
    ("Add(Multiply(1,2),2)", "Add( Multiply( 1, 2 ), 2 )", True),
    ("Output()", "Output(  )", True),
    ("Add(5.0, -3, 0.5, 0.1, 0.333333333)", "Add( 5, -3, 0.5, 0.1, 0.333333 )", True),
    ("Add(1,2) Not(0)\r\n", "Add( 1, 2 )\nNot( 0 )", True),
    ("Add(0.0000002, 1)", "Add( 0., 1 )", False),  # below six decimals: reads back as 0
])
def test_text_is_canonical(text, canonical, reads_back):
    with tesmar.parse(text) as logic:
        assert logic.text == canonical
        with tesmar.parse(logic.text) as again:
            assert (again.text == canonical) == reads_back


@pytest.mark.parametrize("text, position, line, column, reason", [
    ("Add(1)", 5, 1, 6, "Comma not found"),
    ("Add()", 4, 1, 5, "Keyword or numeric not found"),
    ("Add(1,2", 7, 1, 8, "Right parenthesis not found"),
    ("Add 1,2)", 4, 1, 5, "Left parenthesis not found"),
    ("Not(1,2)", 5, 1, 6, "Right parenthesis not found"),
    ("Add(1,2,)", 8, 1, 9, "Keyword or numeric not found"),
    ("Ad", 0, 1, 1, "Keyword or numeric not found"),
    ("Add(1,\n  Foo(2))", 9, 2, 3, "Keyword or numeric not found"),
    ('"é" Add(1)', 9, 1, 10, "Comma not found"),  # a position in characters, not bytes
    ("Add(1,2) )", 9, 1, 10, "Keyword or numeric not found"),
    ("", 0, 1, 1, "Keyword or numeric not found"),
])
def test_parse_errors_say_where(text, position, line, column, reason):
    with pytest.raises(tesmar.ParseError) as caught:
        tesmar.parse(text)
    e = caught.value
    assert (e.position, e.line, e.column, e.reason) == (position, line, column, reason)
    assert isinstance(e, ValueError) and isinstance(e, tesmar.Error)
    assert e.text == text


def test_parse_error_positions_count_characters_and_bytes():
    with pytest.raises(tesmar.ParseError) as caught:
        tesmar.parse('"ö€" Add(1)')
    e = caught.value
    assert e.byte_position == e.position + 1 + 2  # ö takes two bytes, € three
    assert '"ö€" Add(1)'[e.position] == ")"
    assert e.caret() == '"ö€" Add(1)\n' + " " * 10 + "^"


@pytest.mark.parametrize("bad, error", [
    (b"Add(1,2)", TypeError),
    (None, TypeError),
    ("Add(1,\0 2)", tesmar.ArgumentError),
    ("Add(1, \ud800)", tesmar.ArgumentError),
])
def test_parse_refuses_what_is_not_text(bad, error):
    with pytest.raises(error):
        tesmar.parse(bad)


@pytest.mark.parametrize("text, value, display", [
    ("7", 7, "7"),
    ("7.5", 7.5, "7.500000"),
    ("3000000000", 3e9, "3000000000.000000"),
    ("ChangeSign(0)", 0, "0"),
    ("And(1, 0)", 0, "FALSE"),
    ("Or(0, 0.001)", 65535, "TRUE"),
    ("Equal(2.4, 1.6)", 65535, "65535"),
    ("Equal(2.5, 2.4)", 0, "0"),
    ("Divide(5, 0)", 65535, "65535"),
    ("Recipricol(4)", 0.25, "0.250000"),
    ("SelectIn(16384, 3)", 2, "2"),
    ("SelectOut(2, 3)", 32767.5, "32767.500000"),
    ("Format(\"Gain %s dB\", 3)", 0, "Gain 3 dB"),
    ("Format(\"%s to %%s\", 1, 2)", 0, "1 to 2"),
    ('"\\d065\\x41\\q"', 0, "AAq"),
])
def test_evaluate_worked_examples(text, value, display):
    with tesmar.parse(text) as logic:
        shown = logic.evaluate()
        assert shown.value == pytest.approx(value, rel=1e-7)
        assert shown.display == display


def test_range_and_colours():
    with tesmar.parse("Range(10, 0, 0, 0, 100)") as logic:
        assert logic.evaluate().value == pytest.approx(1000 / 65535)
    with tesmar.parse("Color(255, 128, 0)") as logic:
        shown = logic.evaluate()
        assert (shown.color, shown.display) == (0xFF0080FF, "RGB(255,128,0)")
    with tesmar.parse("Color(255, 128, 0, 0)") as logic:
        shown = logic.evaluate()
        assert (shown.color, shown.display) == (0x000080FF, "ARGB(255,128,0,0)")
    with tesmar.parse("HighShelf1(1000, 6, 1, Color(0, 0, 255))") as logic:
        assert logic.evaluate().color == 0xFFFF0000


@pytest.mark.parametrize("text, position, value", [
    ("LinearControl(7, -10, 10)", 32768, 0.0),
    ("LinearControl(7, -10, 10)", 65535, 10.0),
    ("LinearControl(7, -10, 10)", 0, -10.0),
    ("LogControl(7, 20, 20000)", 0, 20.0),
    ("LogControl(7, 20, 20000)", 65535, 20000.0),
])
def test_controls_show_their_controller_values(text, position, value):
    with tesmar.parse(text) as logic:
        shown = logic.evaluate(values={7: position})
        assert shown.value == pytest.approx(value, abs=1e-9)
        assert shown.matched == 1
        assert shown.controllers == [7]


def test_slots_values_strings_and_colours():
    with tesmar.parse('Format("%s Hz", LogControl(5, 20, 20000))') as logic:
        shown = logic.evaluate(values={5: 32768, 6: 1})
        assert shown.matched == 1  # nothing takes controller 6
        assert shown.display.startswith("632.4") and shown.display.endswith(" Hz")
        slots = shown.slots
        assert len(slots) == 6
        assert (slots[0].filled, slots[0].display) == (True, "%s Hz")
        assert slots[1].value == pytest.approx(632.49, abs=0.01)
        assert not slots[2].filled
    with tesmar.parse("Add(1, Color(255, 128, 0))") as logic:
        shown = logic.evaluate()
        assert [s.color for s in shown.slots[:3]] == [0, 0xFF0080FF, 0]
        unread = logic.evaluate()
        assert shown.slots[1].color == 0xFF0080FF  # what was read stays
        logic.evaluate()
        with pytest.raises(tesmar.StateError):
            unread.slots  # noqa: B018 - the tree now holds a later evaluation


def test_state_carries_across_evaluations():
    with tesmar.parse("LinearControl(5, 0, 100, 0, 65535, 1000)") as logic:  # initial position 1000
        assert logic.evaluate().value == pytest.approx(1000 * 100 / 65535)
        assert logic.evaluate(values={5: 65535}).value == 100
        assert logic.evaluate().value == 100  # the control keeps its value
    with tesmar.parse("Last(3)") as logic:
        assert [logic.evaluate().value for _ in range(2)] == [0, 3]


def test_binding_offsets_and_matches():
    with tesmar.parse("Send(5, 1)") as logic:
        logic.set_offsets(controller=1000, group=100)
        logic.evaluate()
        assert logic.controllers == [1105]
        assert logic.match(1105, 7) is True
        assert logic.match(1105, 7) is False  # unchanged
        logic.set_offsets(group=200)  # a new group offset takes the next value again
        assert logic.controllers == [1205]
        assert logic.match(1205, 7) is True
        with pytest.raises(tesmar.ArgumentError):
            logic.set_offsets(controller=-1)
    with tesmar.parse("SendNO(5, 1)") as logic:
        logic.set_offsets(controller=1000)
        assert logic.match(5, 9) is True  # the No class ignores offsets
    with tesmar.parse("LinearControl(7, -10, 10)") as logic:
        with pytest.raises(tesmar.ArgumentError):
            logic.match(7, 65536)
        with pytest.raises(tesmar.ArgumentError):
            logic.evaluate(values={7: -1})


@pytest.mark.parametrize("value, expected", [(0, 32768), (10, 65535), (12, 65535), (-10, 0)])
def test_invert_typed_values(value, expected):
    with tesmar.parse("LinearControl(7, -10, 10)") as logic:
        assert logic.invert(value) == tesmar.Inverse(7, expected)


def test_invert_picks_the_control_and_answers_none():
    with tesmar.parse("Add(LinearControl(7, -10, 10), LinearControlStereo(1, 20, 21, 0, 100))") as logic:
        assert logic.invert(100, controller=20) == tesmar.Inverse(20, 65535)
        assert logic.invert(100, controller=21) == tesmar.Inverse(21, 65535)  # the stereo pair's second
        assert logic.invert(0, controller=8) is None
        assert logic.invert(10, first=False) is None  # a mono control has no second controller
    with tesmar.parse("Add(1, 2)") as logic:
        assert logic.invert(5) is None
    with tesmar.parse("LinearControl(7, -10, 10)") as logic:
        logic.set_offsets(controller=100)
        assert logic.invert(0) == tesmar.Inverse(107, 32768)
        with pytest.raises(tesmar.ArgumentError):
            logic.invert(math.nan)


def test_closed_logic_refuses_work():
    logic = tesmar.parse("Add(1, 2)")
    with logic:
        pass
    with pytest.raises(tesmar.ClosedError):
        logic.evaluate()
    logic.close()  # twice is fine
