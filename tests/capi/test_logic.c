/* The logic and response groups of the C interface, on the worked examples of the library's
 * own tests. */
#include "check.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Parses expression texts into logic handles and checks what the C interface then reports: error
   positions, printed text, values, slots, controller bindings, inverses, response curves and
   handle drags. Most checks follow one path: parse, evaluate or match controller values, compute a
   response where curves are wanted, query, free. Queries made before evaluation are expected to
   fail with a state error, so the order of calls is itself under test. The parsing helper counts a
   failure and returns NULL when a text is refused, and its callers carry on with that NULL. */
static tesmar_logic* parse_ok(const char* text) {
    tesmar_logic* logic = NULL;
    tesmar_parse_error error;
    const tesmar_status s = tesmar_parse(text, &logic, &error);
    if (s != TESMAR_OK) {
        fprintf(stderr, "parse of %s failed: %s\n", text, tesmar_last_error());
        ++g_failures;
        return NULL;
    }
    return logic;
}

/* The result lives in one static buffer, so it holds until the next call. Clearing it first keeps
   the text of an earlier call from passing for the result of a failed one. */
static const char* printed(tesmar_logic* logic, int flags) {
    static char text[1024];
    text[0] = '\0';
    EXPECT_OK(tesmar_logic_print(logic, flags, text, sizeof text, NULL));
    return text;
}

/* Works like printed, with a separate static buffer, so a printed text and a display text can be
   held at the same time. */
static const char* display(tesmar_logic* logic) {
    static char text[256];
    text[0] = '\0';
    EXPECT_OK(tesmar_logic_display(logic, text, sizeof text, NULL));
    return text;
}

/* Runs a table of faulty texts and compares the whole error record, then covers bad encoding, null
   arguments and excessive nesting, which have no place in the table. */
static void test_parse_errors(void) {
    static const struct {
        const char* text;
        int position, line, column;
        const char* message;
    } cases[] = {
        {"Add(1)", 5, 1, 6, "Comma not found"},
        {"Add()", 4, 1, 5, "Keyword or numeric not found"},
        {"Add(1,2", 7, 1, 8, "Right parenthesis not found"},
        {"Add 1,2)", 4, 1, 5, "Left parenthesis not found"},
        {"Not(1,2)", 5, 1, 6, "Right parenthesis not found"},
        {"Add(1,\r\n  Foo(2))", 10, 2, 3, "Keyword or numeric not found"},
        /* bytes count the position, code points the column: the é takes two bytes */
        {"\"\xc3\xa9\" Add(1)", 10, 1, 10, "Comma not found"},
        {"Add(1,2) )", 9, 1, 10, "Keyword or numeric not found"},
        {"", 0, 1, 1, "Keyword or numeric not found"},
        {"   \n", 0, 1, 1, "Keyword or numeric not found"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* A marker address that is not dereferenced; it differs from NULL, so a parser that
           cleared the output on failure would be noticed too. */
        tesmar_logic* logic = (tesmar_logic*)(uintptr_t)1;
        tesmar_parse_error e;
        memset(&e, 0, sizeof e);
        EXPECT_STATUS(tesmar_parse(cases[i].text, &logic, &e), TESMAR_ERR_PARSE);
        CHECK(logic == (tesmar_logic*)(uintptr_t)1); /* untouched on failure */
        /* Compared by hand instead of with CHECK so that the message can name the table index and
           show both records. */
        if (e.position != cases[i].position || e.line != cases[i].line || e.column != cases[i].column ||
            strcmp(e.message, cases[i].message) != 0) {
            fprintf(stderr, "case %zu: got %d %d:%d \"%s\", wanted %d %d:%d \"%s\"\n", i, e.position, e.line,
                    e.column, e.message, cases[i].position, cases[i].line, cases[i].column, cases[i].message);
            ++g_failures;
        }
        CHECK(strstr(tesmar_last_error(), cases[i].message) != NULL);
    }
    tesmar_logic* logic = NULL;
    EXPECT_STATUS(tesmar_parse("Add(1)", &logic, NULL), TESMAR_ERR_PARSE); /* no error record: fine */
    /* Text that is not valid UTF-8 gives an argument error, not a parse error, even inside a
       quoted string. */
    EXPECT_STATUS(tesmar_parse("\"\xff\"", &logic, NULL), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_parse("\xc0\xaf", &logic, NULL), TESMAR_ERR_ARGUMENT); /* overlong */
    EXPECT_STATUS(tesmar_parse(NULL, &logic, NULL), TESMAR_ERR_NULL);
    EXPECT_STATUS(tesmar_parse("1", NULL, NULL), TESMAR_ERR_NULL);

    /* Nesting beyond the parser's limit is an error, not a stack overflow. */
    enum { kDepth = 5000 };
    /* Each level takes four bytes for the opening and one for the closing parenthesis: 5000 * 5 =
       25000, plus the digit and the terminator. */
    char* deep = malloc(kDepth * 5 + 2);
    size_t n = 0;
    /* The comma operator puts both the copy and the step of n into the unbraced loop body. n ends
       at 20000, where the digit goes. */
    for (int i = 0; i < kDepth; ++i)
        memcpy(deep + 4 * i, "Not(", 4), n += 4;
    deep[n++] = '1';
    for (int i = 0; i < kDepth; ++i)
        deep[n++] = ')';
    deep[n] = '\0';
    /* The parentheses balance and each Not has its one argument, so depth is the reason left for
       refusing the text; the message check below confirms it. */
    EXPECT_STATUS(tesmar_parse(deep, &logic, NULL), TESMAR_ERR_PARSE);
    CHECK(strstr(tesmar_last_error(), "nested") != NULL);
    free(deep);
}

static void test_print(void) {
    /* Lower case, a tab and uneven blanks go in; the printer must give its own spelling and
       spacing, not echo the source. */
    tesmar_logic* logic = parse_ok(" add( 1 ,\tLogControl(5,20,20000))");
    CHECK_STR(printed(logic, TESMAR_PRINT_MARKS), "Add( 1, LogControl( 5, 20, 20000 ) )");
    tesmar_logic_free(logic);

    logic = parse_ok("Add(1,2) Not(0)\n");
    /* With marks the break between expressions prints as a backslash and the letter n, two visible
       characters; the other flag gives a real CR LF. The newline at the end of the source appears
       in neither. */
    CHECK_STR(printed(logic, TESMAR_PRINT_MARKS), "Add( 1, 2 )\\nNot( 0 )");
    CHECK_STR(printed(logic, TESMAR_PRINT_LINE_BREAKS), "Add( 1, 2 )\r\nNot( 0 )");
    tesmar_logic_free(logic);

    logic = parse_ok("Add(0.5, -3)");
    CHECK_STR(printed(logic, 0), "Add( 0.5, -3 )");
    tesmar_logic_free(logic);
}

static void test_evaluate(void) {
    tesmar_logic* logic = parse_ok("Format(\"%s Hz\", LogControl(5,20,20000))");
    double value = -1;
    EXPECT_STATUS(tesmar_logic_display(logic, NULL, 0, NULL), TESMAR_ERR_STATE); /* not evaluated */
    int32_t controllers[4];
    size_t count = 0, matched = 0;
    EXPECT_STATUS(tesmar_logic_controllers(logic, controllers, 4, &count), TESMAR_ERR_STATE);
    /* 32768 of 65535 is just over half way on a logarithmic scale from 20 to 20000: 20 *
       1000^0.500008 is about 632.49. */
    const tesmar_controller_value v[] = {{5, 32768}, {6, 1}};
    EXPECT_OK(tesmar_logic_evaluate(logic, v, 2, &value, &matched));
    CHECK(matched == 1); /* nothing takes controller 6 */
    /* Comparing five characters leaves the number of decimals in the display open. */
    CHECK(strncmp(display(logic), "632.4", 5) == 0);
    CHECK(strstr(display(logic), " Hz") != NULL);
    EXPECT_OK(tesmar_logic_controllers(logic, controllers, 4, &count));
    CHECK(count == 1 && controllers[0] == 5);
    char slot[64];
    EXPECT_OK(tesmar_logic_slot_display(logic, 0, slot, sizeof slot, NULL));
    CHECK_STR(slot, "%s Hz");
    /* Format has two arguments here, so slot 6 is empty, and an empty slot is reported in the same
       way as a negative index. */
    EXPECT_STATUS(tesmar_logic_slot_display(logic, 6, slot, sizeof slot, NULL), TESMAR_ERR_NOT_FOUND);
    EXPECT_STATUS(tesmar_logic_slot_display(logic, -1, slot, sizeof slot, NULL), TESMAR_ERR_NOT_FOUND);
    /* Controller values run from 0 to 65535, and a larger one is refused rather than clamped. */
    const tesmar_controller_value bad[] = {{5, 70000}};
    EXPECT_STATUS(tesmar_logic_evaluate(logic, bad, 1, &value, NULL), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_logic_evaluate(logic, NULL, 1, &value, NULL), TESMAR_ERR_NULL);
    tesmar_logic_free(logic);

    /* Colours of the root and of each argument slot. */
    logic = parse_ok("Add(1, Color(255, 128, 0))");
    /* A null array is accepted when the count is 0; with a count of 1 the same null was an error
       above. */
    EXPECT_OK(tesmar_logic_evaluate(logic, NULL, 0, &value, NULL));
    uint32_t colour = 0;
    EXPECT_OK(tesmar_logic_color(logic, &colour));
    CHECK(colour == 0); /* Add takes the colour of slot 0, a number */
    tesmar_slot slots[40];
    EXPECT_OK(tesmar_logic_slots(logic, NULL, 0, &count));
    CHECK(count == 32);
    /* Even when the array is too small the call reports the full number of slots, so a caller can
       size its array from the failed attempt. */
    EXPECT_STATUS(tesmar_logic_slots(logic, slots, 2, &count), TESMAR_ERR_BUFFER);
    CHECK(count == 32);
    EXPECT_OK(tesmar_logic_slots(logic, slots, 40, &count));
    CHECK(slots[0].filled && slots[0].value == 1 && slots[0].color == 0);
    /* Red is in the lowest byte: 255 gives FF, green 128 gives 80 above it, blue 0 gives 00, and
       the top byte is FF. A slot holding a plain number has 0 in all four bytes. */
    CHECK(slots[1].filled && slots[1].color == 0xFF0080FFu);
    CHECK(!slots[2].filled && slots[2].value == 0);
    EXPECT_OK(tesmar_logic_slot_display(logic, 1, slot, sizeof slot, NULL));
    CHECK_STR(slot, "RGB(255,128,0)");
    tesmar_logic_free(logic);

    /* A stateful node steps once per evaluation without values. */
    logic = parse_ok("Last(3)");
    /* Last returns the argument from the evaluation before, so the first run gives 0 and the
       second gives 3. An extra evaluation in between would spoil the check. */
    EXPECT_OK(tesmar_logic_evaluate(logic, NULL, 0, &value, NULL));
    CHECK(value == 0);
    EXPECT_OK(tesmar_logic_evaluate(logic, NULL, 0, &value, NULL));
    CHECK(value == 3);
    tesmar_logic_free(logic);

    /* Binding: controller values arrive, offsets move the numbers. */
    logic = parse_ok("LinearControl(7, -10, 10)");
    int32_t changed = -1;
    EXPECT_OK(tesmar_logic_match(logic, 7, 65535, &changed)); /* evaluates first, so it binds */
    CHECK(changed == 1);
    /* The same value a second time reports no change, which lets a caller skip needless
       evaluation. */
    EXPECT_OK(tesmar_logic_match(logic, 7, 65535, &changed));
    CHECK(changed == 0);
    /* No values are passed, so the result of 10 shows that the matched value stayed bound. */
    EXPECT_OK(tesmar_logic_evaluate(logic, NULL, 0, &value, NULL));
    CHECK(value == 10);
    EXPECT_STATUS(tesmar_logic_match(logic, 7, -1, &changed), TESMAR_ERR_ARGUMENT);
    /* Reports as a poll delivers them, several at once: the last of a controller stays. */
    tesmar_report reports[2];
    /* Clears the fields that the test does not set. */
    memset(reports, 0, sizeof reports);
    reports[0].controller = 7;
    reports[0].value = 0;
    reports[1].controller = 7;
    reports[1].value = 49152;
    EXPECT_OK(tesmar_logic_match_reports(logic, reports, 2, &changed));
    CHECK(changed == 1);
    EXPECT_OK(tesmar_logic_evaluate(logic, NULL, 0, &value, NULL));
    /* A plain linear scale gives -10 + 20 * 49152 / 65535, about 5.0002, hence the tolerance. Had
       the first report won, the result would be -10. */
    CHECK(fabs(value - 5.0) < 1e-3);
    /* One value out of range makes the call fail, although the second report is still valid. */
    reports[0].value = 70000;
    EXPECT_STATUS(tesmar_logic_match_reports(logic, reports, 2, &changed), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_logic_match_reports(logic, NULL, 2, &changed), TESMAR_ERR_NULL);
    EXPECT_OK(tesmar_logic_match_reports(logic, NULL, 0, &changed));
    CHECK(changed == 0);
    /* The offset is added to the controller number in the text, so 7 becomes 107, and the checks
       below have to use 107. */
    EXPECT_OK(tesmar_logic_set_offsets(logic, 100, 0));
    EXPECT_OK(tesmar_logic_controllers(logic, controllers, 4, &count));
    CHECK(count == 1 && controllers[0] == 107);
    EXPECT_OK(tesmar_logic_match(logic, 107, 32768, &changed));
    CHECK(changed == 1);
    EXPECT_OK(tesmar_logic_evaluate(logic, NULL, 0, &value, NULL));
    /* The comparison is exact on purpose: plain scaling of 32768 over 65535 would give about
       0.00015, not 0. */
    CHECK(value == 0); /* the centre of a symmetric range */

    /* Inverse of a typed value. */
    static const struct {
        double value;
        /* 12 lies above the range of -10 to 10 and is clamped to the top value instead of being
           refused. */
        int32_t controllerValue;
    } inverse[] = {{0, 32768}, {10, 65535}, {12, 65535}, {-10, 0}};
    for (size_t i = 0; i < sizeof inverse / sizeof inverse[0]; ++i) {
        int32_t c = -1, cv = -1;
        /* -1 names no particular controller, and the call reports which one it chose. Naming 107
           below works as well, while 8 is not in the expression. */
        EXPECT_OK(tesmar_logic_invert(logic, inverse[i].value, -1, 1, &c, &cv));
        CHECK(c == 107 && cv == inverse[i].controllerValue);
    }
    int32_t c = -1, cv = -1;
    EXPECT_OK(tesmar_logic_invert(logic, 5, 107, 1, &c, &cv));
    EXPECT_STATUS(tesmar_logic_invert(logic, 5, 8, 1, &c, &cv), TESMAR_ERR_NOT_FOUND);
    EXPECT_STATUS(tesmar_logic_invert(logic, 5, -1, 0, &c, &cv), TESMAR_ERR_NOT_FOUND); /* mono: no second */
    EXPECT_STATUS(tesmar_logic_invert(logic, NAN, -1, 1, &c, &cv), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_logic_invert(logic, 5, -1, 1, NULL, &cv), TESMAR_ERR_NULL);
    tesmar_logic_free(logic);

    logic = parse_ok("Add(1, 2)");
    /* An expression made of constants has no control to move, so there is nothing to invert. */
    EXPECT_STATUS(tesmar_logic_invert(logic, 5, -1, 1, &c, &cv), TESMAR_ERR_NOT_FOUND);
    tesmar_logic_free(logic);

    /* A stereo control answers for its second controller when asked by it. */
    logic = parse_ok("LinearControlStereo(1, 20, 21, -10, 10)");
    EXPECT_OK(tesmar_logic_invert(logic, 10, 21, 1, &c, &cv));
    CHECK(c == 21 && cv == 65535);
    tesmar_logic_free(logic);
}

/* |H(e^jw)| in dB of one section at f Hz and 48 kHz. */
static double section_db(const tesmar_section* s, double f) {
    /* Angle per sample: 24000 Hz, half the sample rate, gives pi. */
    const double w = 2 * 3.14159265358979323846 * f / 48000.0;
    /* Real and imaginary parts of z^-1 and z^-2 on the unit circle; the sines are negative because
       the delays turn clockwise. */
    const double c1 = cos(w), s1 = -sin(w), c2 = cos(2 * w), s2 = -sin(2 * w);
    /* The constant terms b0 and a0 are real, so they are missing from the imaginary sums. Keeping
       a0 means the section need not be normalised first. */
    const double nr = s->b0 + s->b1 * c1 + s->b2 * c2, ni = s->b1 * s1 + s->b2 * s2;
    const double dr = s->a0 + s->a1 * c1 + s->a2 * c2, di = s->a1 * s1 + s->a2 * s2;
    /* The factor is 10 rather than 20 because the ratio is of squared magnitudes, which saves the
       square root. */
    return 10 * log10((nr * nr + ni * ni) / (dr * dr + di * di));
}

void test_logic(void) {
    test_parse_errors();
    test_print();
    test_evaluate();
}

/* Checks the frequency grid first, because the curve points are later compared with it, then goes
   through curves, handles, drags and the other response kinds. */
void test_response(void) {
    double grid[409];
    size_t count = 0;
    EXPECT_OK(tesmar_response_grid(grid, 409, &count));
    CHECK(count == 409 && grid[0] == 15 && fabs(grid[4] - 20) < 1e-9 && grid[408] == 24000);
    /* The first four steps share one ratio, (20 / 15)^(1/4) or about 1.0746, which gives 16.12 and
       then 17.32. */
    CHECK(fabs(grid[1] - 16.12) < 0.01 && fabs(grid[2] - 17.32) < 0.01);

    /* A parametric section and the curve drawn from it. */
    tesmar_logic* logic = parse_ok("Parametric(LogControl(5,20,20000), LinearControl(6,-12,12), 2, 1)");
    const tesmar_controller_value v[] = {{5, 32768}, {6, 49152}};
    EXPECT_STATUS(tesmar_logic_curve_count(logic, &count), TESMAR_ERR_STATE);
    EXPECT_OK(tesmar_logic_evaluate(logic, v, 2, NULL, NULL));
    /* 7 is no response kind; the logic is already evaluated, so the state cannot be the cause of
       the error. */
    EXPECT_STATUS(tesmar_logic_response(logic, 7), TESMAR_ERR_ARGUMENT);
    EXPECT_OK(tesmar_logic_response(logic, TESMAR_RESPONSE_FREQUENCY));
    EXPECT_OK(tesmar_logic_curve_count(logic, &count));
    /* The base curve comes first and the handle second, and the indexes below rely on that order. */
    CHECK(count == 2);
    tesmar_curve curve;
    EXPECT_OK(tesmar_logic_curve(logic, 0, &curve));
    CHECK(curve.kind == 3 && curve.style == TESMAR_STYLE_CURVE && curve.points == 409 && !curve.handle);
    EXPECT_OK(tesmar_logic_curve(logic, 1, &curve));
    CHECK(curve.style == TESMAR_STYLE_HANDLES && curve.points == 1 && curve.handle);
    EXPECT_STATUS(tesmar_logic_curve(logic, 2, &curve), TESMAR_ERR_NOT_FOUND);

    static double xy[2 * 409];
    size_t points = 0;
    EXPECT_OK(tesmar_logic_curve_points(logic, 0, NULL, 0, &points));
    CHECK(points == 409);
    /* Capacity counts points, not doubles: each point takes an x and a y, so 409 points fill the
       818 doubles and 408 is one too few. */
    EXPECT_STATUS(tesmar_logic_curve_points(logic, 0, xy, 408, &points), TESMAR_ERR_BUFFER);
    EXPECT_OK(tesmar_logic_curve_points(logic, 0, xy, 409, &points));
    double handle[2];
    EXPECT_OK(tesmar_logic_curve_points(logic, 1, handle, 1, &points));
    /* The handle sits at the section's frequency and gain: 49152 on the scale from -12 to 12 gives
       about 6.0003. */
    CHECK(fabs(handle[0] - 632.49) < 0.01 && fabs(handle[1] - 6) < 1e-3);

    /* The same design from the catalogue draws the same curve. */
    const double params[] = {handle[0], handle[1], 2, 1};
    tesmar_section sections[4];
    /* The handle's own coordinates serve as frequency and gain, so the section is built from the
       values the curve used and not from rounded copies. */
    EXPECT_OK(tesmar_design_sections(TESMAR_DESIGN_PEAKING, params, 4, sections, 4, &count));
    CHECK(count == 1);
    double worst = 0;
    for (int i = 0; i < 409; ++i) {
        /* The x values must equal the grid exactly; the y values are held against the section's
           response computed here, and the largest difference is kept. */
        CHECK(xy[2 * i] == grid[i]);
        const double d = fabs(section_db(&sections[0], grid[i]) - xy[2 * i + 1]);
        if (d > worst) worst = d;
    }
    CHECK(worst < 1e-6);
    EXPECT_STATUS(tesmar_design_sections(99, params, 4, sections, 4, &count), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_design_sections(TESMAR_DESIGN_PEAKING, params, 3, sections, 4, &count), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_design_sections(TESMAR_DESIGN_PEAKING, NULL, 4, sections, 4, &count), TESMAR_ERR_NULL);
    /* Null storage with room for 0 sections succeeds and still reports how many the design needs. */
    EXPECT_OK(tesmar_design_sections(TESMAR_DESIGN_LOWPASS_FAMILY, (const double[]){0, 0, 1, 1000, 3, 0, 1}, 7,
                                     NULL, 0, &count));
    CHECK(count == 4);

    /* Dragging the handle: along x to the control's middle, along y to the gain's middle. */
    int32_t c = -1, cv = -1;
    /* The arguments after the logic are curve, point and axis, with 0 for x and 1 for y, then the
       target. The middle of the range, about 632.456, falls at 32767.5 between two whole values,
       hence the tolerance of 1. */
    EXPECT_OK(tesmar_logic_drag(logic, 1, 0, 0, 632.46, 1, &c, &cv));
    CHECK(c == 5 && abs(cv - 32768) <= 1);
    EXPECT_OK(tesmar_logic_drag(logic, 1, 0, 1, 0.0, 1, &c, &cv));
    CHECK(c == 6 && cv == 32768);
    EXPECT_STATUS(tesmar_logic_drag(logic, 0, 0, 0, 100, 1, &c, &cv), TESMAR_ERR_ARGUMENT); /* base curve */
    EXPECT_STATUS(tesmar_logic_drag(logic, 1, 1, 0, 100, 1, &c, &cv), TESMAR_ERR_ARGUMENT); /* one point */
    EXPECT_STATUS(tesmar_logic_drag(logic, 1, 0, 2, 100, 1, &c, &cv), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_logic_drag(logic, 1, 0, 0, INFINITY, 1, &c, &cv), TESMAR_ERR_ARGUMENT);
    EXPECT_STATUS(tesmar_logic_drag(logic, 9, 0, 0, 100, 1, &c, &cv), TESMAR_ERR_ARGUMENT);
    tesmar_logic_free(logic);

    /* An allpass moves only along x: y reaches no control. */
    logic = parse_ok("Allpass(LogControl(3,20,20000), 0, 1, 0, 1)");
    /* The response is asked for straight after parsing and must succeed without a separate
       evaluation. */
    EXPECT_OK(tesmar_logic_response(logic, TESMAR_RESPONSE_FREQUENCY));
    EXPECT_STATUS(tesmar_logic_drag(logic, 1, 0, 1, 90, 1, &c, &cv), TESMAR_ERR_NOT_FOUND);
    EXPECT_OK(tesmar_logic_drag(logic, 1, 0, 0, 20000, 1, &c, &cv));
    CHECK(c == 3 && cv == 65535);
    tesmar_logic_free(logic);

    /* Handles with labels; a sequence draws one set of curves per expression. */
    logic = parse_ok("Node(1000, 3, 1, \"x\")\r\nNode(2000, -3, 1, \"long label text that is cut\")");
    EXPECT_OK(tesmar_logic_response(logic, TESMAR_RESPONSE_FREQUENCY));
    EXPECT_OK(tesmar_logic_curve_count(logic, &count));
    /* Two curves per expression, so the handles are at indexes 1 and 3. */
    CHECK(count == 4);
    EXPECT_OK(tesmar_logic_curve(logic, 1, &curve));
    CHECK(curve.expression == 0 && curve.handle);
    CHECK_STR(curve.label, "x");
    EXPECT_OK(tesmar_logic_curve_points(logic, 1, handle, 1, &points));
    CHECK(handle[0] == 1000 && handle[1] == 3);
    EXPECT_OK(tesmar_logic_curve(logic, 3, &curve));
    CHECK(curve.expression == 1);
    /* The label keeps its first 15 characters. */
    CHECK_STR(curve.label, "long label text");
    tesmar_logic_free(logic);

    /* Taper and dynamics kinds. */
    logic = parse_ok("7");
    EXPECT_OK(tesmar_logic_response(logic, TESMAR_RESPONSE_TAPER));
    EXPECT_OK(tesmar_logic_curve_count(logic, &count));
    CHECK(count == 1);
    EXPECT_OK(tesmar_logic_curve_points(logic, 0, xy, 409, &points));
    /* Points are stored as x, y pairs, so indexes 200 and 201 belong to the last of the 101
       points. The constant 7 gives a flat line from 0 to 100. */
    CHECK(points == 101 && xy[0] == 0 && xy[200] == 100 && xy[1] == 7 && xy[201] == 7);
    EXPECT_OK(tesmar_logic_response(logic, TESMAR_RESPONSE_DYNAMICS));
    EXPECT_OK(tesmar_logic_curve_count(logic, &count));
    /* A new response replaces the earlier curves: the taper curve is gone, and a plain number has
       no dynamics curve. */
    CHECK(count == 0);
    tesmar_logic_free(logic);

    logic = parse_ok("Dynamics(0, -20, 4, 1)");
    EXPECT_OK(tesmar_logic_response(logic, TESMAR_RESPONSE_DYNAMICS));
    EXPECT_OK(tesmar_logic_curve(logic, 0, &curve));
    CHECK(curve.kind == 4 && curve.style == TESMAR_STYLE_TRANSFER);
    tesmar_logic_free(logic);
}
