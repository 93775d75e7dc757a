// The keyword reference. Entries are in the parser's order; the argument descriptions follow
// what each node reads from its slots when it is evaluated, bound, drawn and inverted.
#include <tesmar/logic/KeywordReference.h>

#include <tesmar/platform/String.h>

#include <iterator>

namespace tesmar::logic {
namespace {

// Marks an argument that does two jobs: its presence switches the handle on, and its colour is the
// one drawn with. Arguments that only give a colour carry kArgColour alone.
constexpr unsigned kHandleColour = kArgHandle | kArgColour;

// Shared argument descriptions.
constexpr KeywordArgument kControllerArg{"controller", "controller number the node is bound to, 0 to 10000",
                                         "", kArgController, nullptr};
// Each description holds name, meaning, unit, role flags and what applies when the argument is
// left out. A null last field means the argument must be given, so it has to agree with the
// minimum count of every keyword that uses the description.
constexpr KeywordArgument kFrequencyArg{"frequency", "centre or corner frequency", "Hz", kArgValue, nullptr};
// Shared by peaking bands and shelves, so the wording has to fit both.
constexpr KeywordArgument kGainArg{"gain", "gain at the centre, or of the shelf", "dB", kArgValue, nullptr};
// Arguments are positional and this one counts by being there, so writing 0 is not the same as
// leaving it out.
constexpr KeywordArgument kHandleArg{
    "handle",
    "when present, a handle point is drawn, and the node's curves take this argument's colour "
    "(a number such as 1 draws it black, Color(255,0,0) red)",
    "", kHandleColour, "no handle point; the colour is the first argument's"};
// Stands after the handle argument in each list that has both, so a label can't be given without
// also giving the handle.
constexpr KeywordArgument kLabelArg{"label", "its display string labels the handle (at most 15 characters)",
                                    "", kArgLabel, "no label"};
// For filters where Q is the bandwidth itself. The crossover keywords use a Q factor instead,
// which multiplies Q values that the family already fixes.
constexpr KeywordArgument kQArg{"Q", "width of the band: higher is narrower", "", kArgValue, nullptr};
constexpr KeywordArgument kValueArg{"value", "the value it works on", "", kArgValue, nullptr};
constexpr KeywordArgument kAArg{"a", "first operand", "", kArgValue, nullptr};
constexpr KeywordArgument kBArg{"b", "second operand", "", kArgValue, nullptr};
// Order is this number plus 1, and each order adds 6 dB per octave: 3 means order 4, or 24 dB per
// octave.
constexpr KeywordArgument kSlopeIndexArg{
    "slope", "order minus 1: 0 (6 dB per octave) to 7 (48 dB per octave)", "", kArgValue, nullptr};
// Order is this number divided by 6, so 24 means order 4. The same filter is written with 3 in the
// keywords that take order minus 1.
constexpr KeywordArgument kSlopeDbArg{"slope", "steepness, 6 to 48 in steps of 6 (one order per 6)",
                                      "dB/octave", kArgValue, nullptr};
// The number picks the design whose sections the Q factor then scales.
constexpr KeywordArgument kFamilyArg{"family", "0 Butterworth, 1 Bessel, 2 Linkwitz-Riley", "", kArgValue,
                                     nullptr};
// A multiplier and not a Q: with 2, a section designed with a Q of 0.707 gets 1.414.
constexpr KeywordArgument kQFactorArg{"Q factor", "scales the Q of the family's sections (1 as designed)", "",
                                      kArgValue, nullptr};
// Kept apart from kGainArg because it moves the level of the whole pass band: 0 leaves it at 0 dB,
// where a gain of 0 makes a peaking band flat.
constexpr KeywordArgument kPassGainArg{"gain", "level of the pass band", "dB", kArgValue, nullptr};

// Controls: the same six arguments; the stereo forms put a link and a second controller first.
constexpr KeywordArgument kMinimumArg{"minimum", "value shown at the low end", "", kArgValue, nullptr};
// Minimum and maximum are in displayed units, while the position arguments that follow are in
// controller units of 0 to 65535.
constexpr KeywordArgument kMaximumArg{"maximum", "value shown at the high end", "", kArgValue, nullptr};
// The two position ends work as a pair: equal values, such as 0 and 0, give no usable span and
// therefore select the full 0 to 65535.
constexpr KeywordArgument kPositionLowArg{"position low", "controller value of the low end", "", kArgPosition,
                                          "0 (with position high absent or equal: 0 to 65535)"};
constexpr KeywordArgument kPositionHighArg{"position high", "controller value of the high end", "",
                                           kArgPosition,
                                           "65535 (with position low absent or equal: 0 to 65535)"};
// Given in controller units, not displayed ones: for a control from -15 to 15, an initial position
// of 0 shows -15.
constexpr KeywordArgument kInitialArg{"initial position", "controller value before the first one arrives", "",
                                      kArgPosition, "0"};
// Comes first in the stereo forms, which moves every other argument along: minimum is slot 1 in
// the mono forms and slot 3 here.
constexpr KeywordArgument kStereoLinkArg{
    "stereo link",
    "non-zero when the second controller follows the first (inverse evaluation then answers it)", "",
    kArgValue, nullptr};
// Shared by SendStereo and both stereo controls; in each it follows directly after the first
// controller.
constexpr KeywordArgument kSecondControllerArg{"second controller", "controller number of the second channel",
                                               "", kArgController, nullptr};

// Used by ten keywords, from Invert and SQRT to Last, so its wording must stay general.
constexpr KeywordArgument kOne[] = {kValueArg};
// Also serves keywords where the order counts: Over(5, 3) is true, Over(3, 5) is false, and
// Divide(1, 4) is 0.25.
constexpr KeywordArgument kTwo[] = {kAArg, kBArg};

// Describes both Send and SendNO. They differ only in whether offsets are added to the controller
// number, which the table entries say and this list must not.
constexpr KeywordArgument kSendArgs[] = {
    {"controller", "controller to send to, 0 to 10000; 0 sends nothing", "", kArgController, nullptr},
    {"value", "controller value sent when the host sends the tree (rounded)", "", kArgPosition, nullptr}};
// Describes both Input and InputNO. Input(12, 100) reads 100 until controller 12 receives its
// first value; without the second argument it reads 0.
constexpr KeywordArgument kInputArgs[] = {
    kControllerArg, {"initial value", "the value before the first one arrives", "", kArgPosition, "0"}};
// SendStereo(1, 5, 6, 32768) sends 32768 to controllers 5 and 6; with 0 in front it goes to 5
// only. The second controller must be given even then, because all four arguments are required.
constexpr KeywordArgument kSendStereoArgs[] = {
    {"stereo", "non-zero: the value goes to the second controller too", "", kArgValue, nullptr},
    {"controller", "first controller to send to", "", kArgController, nullptr},
    kSecondControllerArg,
    {"value", "controller value sent to both", "", kArgPosition, nullptr}};
// Not(0) gives 65535, and a small value such as 0.5 already counts as true and gives 0.
constexpr KeywordArgument kNotArgs[] = {{"value", "the condition; 0 is false", "", kArgValue, nullptr}};
// Used by Highpass1 and also by Lowpass1, whose slots are the same, so nothing here may speak of
// only one of the two directions.
constexpr KeywordArgument kHighpass1Args[] = {kFrequencyArg, kPassGainArg, kQFactorArg, kSlopeIndexArg,
                                              kFamilyArg,    kHandleArg,   kLabelArg};
// Ends at the handle because Highpass accepts six arguments at most. Highpass1 and the low-pass
// keywords accept a seventh, the label.
constexpr KeywordArgument kHighpassArgs[] = {kFrequencyArg, kPassGainArg, kQFactorArg,
                                             kSlopeDbArg,   kFamilyArg,   kHandleArg};
// The same slots as kHighpassArgs plus the label in slot 6, as in Lowpass(2000, 0, 1, 24, 2, 1,
// "LP").
constexpr KeywordArgument kLowpassArgs[] = {kFrequencyArg, kPassGainArg, kQFactorArg, kSlopeDbArg,
                                            kFamilyArg,    kHandleArg,   kLabelArg};
// Shared by the linear and the logarithmic control, though the logarithmic one doesn't use the
// position range. A plain linear map of -15 to 15 would give about 0.0002 at 32768, since 65535
// has no whole midpoint; that is why the table stresses that a symmetric range shows exactly 0
// there.
constexpr KeywordArgument kControlArgs[] = {kControllerArg,  kMinimumArg,      kMaximumArg,
                                            kPositionLowArg, kPositionHighArg, kInitialArg};
// The link and the two controllers take slots 0 to 2, then the five mono arguments follow in their
// usual order. Eight entries match the maximum of both stereo keywords.
constexpr KeywordArgument kStereoControlArgs[] = {
    kStereoLinkArg,
    {"controller", "controller number of the first channel", "", kArgController, nullptr},
    kSecondControllerArg,
    kMinimumArg,
    kMaximumArg,
    kPositionLowArg,
    kPositionHighArg,
    kInitialArg};
// In IfElse(Over(5, 3), "up", "down") the condition is 65535, so slot 1 is chosen and "up" is
// shown.
constexpr KeywordArgument kIfElseArgs[] = {
    {"condition", "non-zero chooses then", "", kArgValue, nullptr},
    {"then", "the result when the condition holds", "", kArgValue, nullptr},
    {"else", "the result otherwise", "", kArgValue, nullptr}};
// With 3 choices each step is 65535 / 3 = 21845 wide, so 32768 falls into the second step and
// gives 2.
constexpr KeywordArgument kSelectInArgs[] = {
    {"controller value", "the position to read, 0 to 65535", "", kArgPosition, nullptr},
    {"choices", "number of choices n (fewer than 2 gives 0)", "", kArgValue, nullptr}};
// The formula divides by n - 1, which would be 0 for a single choice; fewer than 2 therefore gives
// 0. SelectOut(2, 3) is 65535 / 2 x 1 = 32767.5, which lies in the middle third, so SelectIn turns
// it back into 2.
constexpr KeywordArgument kSelectOutArgs[] = {
    {"choice", "the choice, 1 to n", "", kArgValue, nullptr},
    {"choices", "number of choices n (fewer than 2 gives 0)", "", kArgValue, nullptr}};
// Limit(120, 0, 100) gives 100. With crossed bounds, as in Limit(5, 10, 0), the lower bound wins
// and the result is 10.
constexpr KeywordArgument kLimitArgs[] = {kValueArg,
                                          {"low", "lower bound", "", kArgValue, nullptr},
                                          {"high", "upper bound", "", kArgValue, nullptr}};
// Values wrap and are not clamped: 256 becomes 0 and 300 becomes 44. Red ends up in the lowest
// byte, so the lower three bytes of Color(255, 128, 0) are 0x0080FF.
constexpr KeywordArgument kColorArgs[] = {{"red", "0 to 255 (taken modulo 256)", "", kArgValue, nullptr},
                                          {"green", "0 to 255 (taken modulo 256)", "", kArgValue, nullptr},
                                          {"blue", "0 to 255 (taken modulo 256)", "", kArgValue, nullptr},
                                          {"alpha", "0 to 255 (taken modulo 256)", "", kArgValue, "255"}};
// Shared by LowShelf, HighShelf and CDHorn, so the side of the frequency that the gain applies to
// is left to each table entry.
constexpr KeywordArgument kShelfArgs[] = {kFrequencyArg, kGainArg, kHandleArg, kLabelArg};
// One entry stands for all the terms. The table marks index 0 as repeated, so it covers slots 0 to
// 31.
constexpr KeywordArgument kAddArgs[] = {
    {"term", "a value, or a graph whose curve is added", "", kArgValue, nullptr}};
// The first three are required; the handle and the label may follow in that order.
constexpr KeywordArgument kParametricArgs[] = {kFrequencyArg, kGainArg, kQArg, kHandleArg, kLabelArg};
// The kind comes first, so the remaining slots are those of Parametric moved by one: FlexEQ(0,
// 1000, 6, 2, 1) has the frequency, gain, Q and handle of Parametric(1000, 6, 2, 1). The Q must be
// given for every kind, because the keyword needs at least four arguments.
constexpr KeywordArgument kFlexEqArgs[] = {
    {"kind",
     "0 peaking, 1 low shelf, 2 high shelf, 3 notch, 4 band-pass, 5 low-pass 2nd order, 6 low-pass 1st "
     "order, 7 high-pass 2nd order, 8 high-pass 1st order, 9 low shelf 1st order, 10 high shelf 1st order",
     "", kArgValue, nullptr},
    kFrequencyArg,
    {"gain", "gain of the section (the level of the pass and notch kinds)", "dB", kArgValue, nullptr},
    kQArg,
    kHandleArg,
    kLabelArg};
// Has its own wording in place of kTwo because the operands may be graphs and their order decides
// the sign: Subtract(10, 4) is 6, swapped it is -6.
constexpr KeywordArgument kSubtractArgs[] = {
    {"a", "the value, or the graph subtracted from", "", kArgValue, nullptr},
    {"b", "the value, or the graph subtracted", "", kArgValue, nullptr}};
// Four entries cover up to 35 slots, because the band gain in index 2 is repeated. With 10 bands
// the gains fill slots 2 to 11 and the handle is slot 12. KeywordArgumentForSlot has to be told
// the band count to find that last one.
constexpr KeywordArgument kGraphicEqArgs[] = {
    {"bands", "number of bands n: 10, 15, 20 or 31 pick the band centres (at most the gains given)", "",
     kArgValue, nullptr},
    {"Q mode", "2 narrower bands (Q x 0.85), 0 wider (x 1.25), anything else as designed", "", kArgValue,
     "as designed"},
    {"band gain", "gain of the next band, lowest band first", "dB", kArgValue,
     "0 dB for the bands not given"},
    {"handle", "the argument after the last band gain: a handle point per band, and the colour", "",
     kHandleColour, "no handle points"}};
// The index range 0 to 16 allows 17 tables. The colour has no handle role here, since this curve
// has nothing to drag.
constexpr KeywordArgument kFirArgs[] = {
    {"table", "index of a downloaded FIR coefficient table, 0 to 16 (flat 0 dB without one)", "", kArgValue,
     nullptr},
    {"colour", "the curve takes this argument's colour", "", kArgColour, "the table argument's colour"}};
// Only x is required, but x alone draws nothing: the line and the point both need y. The two
// coordinates have their own flag, which sets them apart from ordinary values.
constexpr KeywordArgument kNodeArgs[] = {
    {"x", "horizontal place of the handle point", "Hz", kArgHandleCoordinate, nullptr},
    {"y", "level of the line and of the handle point", "dB", kArgHandleCoordinate, "no line, no point"},
    kHandleArg,
    kLabelArg};
// Repeats the Q entry instead of using kQArg because this keyword limits it: a Q of 0 is taken as
// 0.0001, and 5000 as 1000.
constexpr KeywordArgument kParametricFfArgs[] = {
    kFrequencyArg,
    kGainArg,
    {"Q", "width of the band, held to 0.0001 to 1000", "", kArgValue, nullptr},
    kHandleArg,
    kLabelArg};
// The band-pass keywords: the same slots, their slopes as order minus 1 or in dB per octave.
constexpr KeywordArgument kHpFrequencyArg{"high-pass frequency", "corner of the high-pass part", "Hz",
                                          kArgValue, nullptr};
// The high-pass and low-pass descriptions from here on are shared by both band-pass lists; only
// the slope entries are written in the lists themselves, as their units differ.
constexpr KeywordArgument kHpQArg{"high-pass Q factor", "scales the Q of the high-pass sections", "",
                                  kArgValue, nullptr};
constexpr KeywordArgument kHpFamilyArg{"high-pass family", "0 Butterworth, 1 Bessel, 2 Linkwitz-Riley", "",
                                       kArgValue, nullptr};
constexpr KeywordArgument kLpFrequencyArg{"low-pass frequency", "corner of the low-pass part", "Hz",
                                          kArgValue, nullptr};
constexpr KeywordArgument kLpQArg{"low-pass Q factor", "scales the Q of the low-pass sections", "", kArgValue,
                                  nullptr};
constexpr KeywordArgument kLpFamilyArg{"low-pass family", "0 Butterworth, 1 Bessel, 2 Linkwitz-Riley", "",
                                       kArgValue, nullptr};
// Each corner has its own handle argument, so the two points can have different colours.
constexpr KeywordArgument kHpHandleArg{"high-pass handle",
                                       "a handle at the high-pass corner, in this argument's "
                                       "colour",
                                       "", kHandleColour, "no high-pass handle"};
// Follows the high-pass handle in the argument order, so a low-pass handle can't be given without
// the high-pass argument.
constexpr KeywordArgument kLpHandleArg{"low-pass handle",
                                       "a handle at the low-pass corner, in this argument's colour", "",
                                       kHandleColour, "no low-pass handle"};
// Both labels come after both handles, so labelling only the high-pass corner still needs the
// low-pass handle argument in front of it.
constexpr KeywordArgument kHpLabelArg{"high-pass label", "its display string labels the high-pass handle", "",
                                      kArgLabel, "no label"};
constexpr KeywordArgument kLpLabelArg{"low-pass label", "its display string labels the low-pass handle", "",
                                      kArgLabel, "no label"};
// Slot 0 is the common gain, slots 1 to 4 the high-pass part, 5 to 8 the low-pass part, then two
// handles and two labels. In ProgBandpass1(0, 100, 1, 3, 2, 2000, 1, 3, 2, 1, 1) both slopes of 3
// mean order 4, the handles are in slots 9 and 10, and the labels are left out.
constexpr KeywordArgument kProgBandpass1Args[] = {
    kPassGainArg, kHpFrequencyArg,
    kHpQArg,      {"high-pass slope", "order minus 1: 0 to 7", "", kArgValue, nullptr},
    kHpFamilyArg, kLpFrequencyArg,
    kLpQArg,      {"low-pass slope", "order minus 1: 0 to 7", "", kArgValue, nullptr},
    kLpFamilyArg, kHpHandleArg,
    kLpHandleArg, kHpLabelArg,
    kLpLabelArg};
// Must keep the slot order of kProgBandpass1Args; only indexes 3 and 7 differ. A slope of 24 here
// is the 3 of the other form.
constexpr KeywordArgument kProgBandpassArgs[] = {
    kPassGainArg, kHpFrequencyArg,
    kHpQArg,      {"high-pass slope", "6 to 48 in steps of 6", "dB/octave", kArgValue, nullptr},
    kHpFamilyArg, kLpFrequencyArg,
    kLpQArg,      {"low-pass slope", "6 to 48 in steps of 6", "dB/octave", kArgValue, nullptr},
    kLpFamilyArg, kHpHandleArg,
    kLpHandleArg, kHpLabelArg,
    kLpLabelArg};
// No slope, family or Q, because the filter is fixed: a third-order Butterworth falls at 18 dB per
// octave.
constexpr KeywordArgument kRumbleArgs[] = {
    {"frequency", "corner frequency", "Hz", kArgValue, nullptr}, kHandleArg, kLabelArg};
// The slope here is the shelf parameter S, a plain number without a unit, and not the dB per
// octave of the crossover keywords.
constexpr KeywordArgument kShelf1Args[] = {
    kFrequencyArg,
    kGainArg,
    {"slope", "shelf slope S: 1 is the steepest without overshoot", "", kArgValue, nullptr},
    kHandleArg,
    kLabelArg};
// Slot 1 is read by nothing but must be filled, since arguments go by position: without it the Q
// would land in slot 1 and the order in slot 2. The order is a switch and not a count, so 1 and 2
// both mean second order, while 0 means first.
constexpr KeywordArgument kAllpassArgs[] = {
    kFrequencyArg,
    {"(not used)", "read by nothing; give 0", "", kArgValue, nullptr},
    {"Q", "width of the second-order phase turn (0 means 1)", "", kArgValue, nullptr},
    {"order", "0 first order (0 to -180 degrees), anything else second order (a full turn)", "", kArgValue,
     nullptr},
    {"handle", "when present, a handle point at (frequency, 0), and the curves take this argument's colour",
     "", kHandleColour, "no handle point; the colour is the first argument's"},
    kLabelArg};
// The third entry describes a slot that the keyword accepts but doesn't read, so that each of its
// three possible arguments has a description.
constexpr KeywordArgument kSmallSpeakerArgs[] = {
    {"preset", "0 to 3, one of four fixed equalisations (any other number is flat)", "", kArgValue, nullptr},
    {"colour", "the curve takes this argument's colour", "", kArgColour, "the preset argument's colour"},
    {"(not used)", "read by nothing", "", kArgValue, "nothing"}};
// The kind decides what slot 2 means. In Dynamics(0, -20, 4, 1) it is a ratio of 4: an input of -8
// dB lies 12 dB above the threshold and comes out 3 dB above it, at -17 dB. For a gate the same
// slot is a negative drop in dB.
constexpr KeywordArgument kDynamicsArgs[] = {
    {"kind", "0 compressor or limiter, 1 gate, 2 expander", "", kArgValue, nullptr},
    {"threshold", "input level where the curve bends", "dB", kArgValue, nullptr},
    {"ratio or range",
     "compressor and expander: ratio (20 or more limits); gate: range, the drop below the "
     "threshold (negative)",
     "", kArgValue, nullptr},
    {"handle",
     "when present, the corners of the curve can be dragged; the node's colour is this argument's "
     "(the curves themselves are always green)",
     "", kHandleColour, "no handle points"}};
// Unlike Dynamics there is no kind in front, so the threshold is slot 0. With a ratio of 4, an
// input rise of 12 dB above the threshold raises the output by 3 dB.
constexpr KeywordArgument kAgcArgs[] = {
    {"threshold", "input level where the curve bends (at least -48)", "dB", kArgValue, nullptr},
    {"ratio", "slope above the threshold is 1 / ratio", "", kArgValue, nullptr},
    {"target", "output level the curve holds a signal at that level to", "dB", kArgValue, nullptr},
    {"handle",
     "when present, the corners of the curve can be dragged; the node's colour is this argument's "
     "(the curves themselves are always green)",
     "", kHandleColour, "no handle points"}};
// R changes meaning with the law. Under law 1 an R of 6 loses 6 dB per halving, so position 25,
// two halvings below 100, is 12 dB down. Both handle coordinates are required even when the handle
// argument is absent and no point is drawn.
constexpr KeywordArgument kTaperArgs[] = {
    {"law", "0 exponential, 1 logarithmic, 2 linear up to 15 % then exponential", "", kArgValue, nullptr},
    {"R", "laws 0 and 2: range below full output; law 1: fall per halving of the position", "dB", kArgValue,
     nullptr},
    {"zero at bottom", "law 0: non-zero makes position 0 give no output", "", kArgValue, nullptr},
    {"handle x", "position of the handle point", "%", kArgHandleCoordinate, nullptr},
    {"handle y", "output of the handle point", "%", kArgHandleCoordinate, nullptr},
    {"handle", "when present, a handle point at (handle x, handle y), and the colour", "", kHandleColour,
     "no handle point"}};
// Eight areas make 8 x 7 / 2 = 28 pairs, hence 28 link controllers, and two area numbers per link
// make 56. Combiner(7, 0, 2, 500, 600) reads links from 500 to 527 and areas from 600 to 655. Mask
// 7 is bits 0, 1 and 2, so areas 0 and 2 may be joined directly or through area 1, but not through
// area 3.
constexpr KeywordArgument kCombinerArgs[] = {
    {"area mask", "bit r set: area r (0 to 7) takes part", "", kArgValue, nullptr},
    {"area A", "first area, 0 to 7", "", kArgValue, nullptr},
    {"area B", "second area, 0 to 7", "", kArgValue, nullptr},
    {"link controller", "first of 28 controllers holding the links' states (open from 32728)", "",
     kArgController, nullptr},
    {"area controller", "first of 56 controllers holding the two areas each link joins", "", kArgController,
     nullptr}};
// The percent signs double with each value: one for the first, two for the second, four for the
// third. The value entry is repeated from slot 1 on, and with six arguments at most there is room
// for five values.
constexpr KeywordArgument kFormatArgs[] = {
    {"format",
     "text with one %s per value; the n-th value's %s has its percent sign doubled n-1 times (%%s for "
     "the second)",
     "", kArgText, nullptr},
    {"value", "its display string fills the next conversion", "", kArgText, "nothing more to fill in"}};
// In GetInt("CH12", "CH%d") the fixed text CH matches and %d reads 12.
constexpr KeywordArgument kGetIntArgs[] = {
    {"text", "its display string is read", "", kArgText, nullptr},
    {"format", "fixed text, white space and one %d", "", kArgText, nullptr}};
// The first argument carries two flags because it is text that holds a controller number. Both
// arguments may be left out, but the text is only read when both are given: Controller("ch 7", "ch
// %d") gives 7.
constexpr KeywordArgument kControllerKwArgs[] = {{"text", "its display string holds the controller number",
                                                  "", kArgText | kArgController, "the number the host sets"},
                                                 {"format",
                                                  "fixed text, white space and one %d that reads the number",
                                                  "", kArgText, "the number the host sets"}};
// Named separately from kTwo because the roles can't be swapped: Power(2, 10) is 1024, Power(10,
// 2) is 100.
constexpr KeywordArgument kPowerArgs[] = {{"base", "the number raised", "", kArgValue, nullptr},
                                          {"exponent", "the power", "", kArgValue, nullptr}};
// Range(32768, 0, 65535, -10, 10) gives about 0.00015 and not 0, since 32768 is slightly more than
// half of 65535. Equal input ends would leave no span to divide by, so they stand for 0 to 65535.
constexpr KeywordArgument kRangeArgs[] = {
    kValueArg,
    {"input low", "input that maps to output low", "", kArgValue, nullptr},
    {"input high", "input that maps to output high", "", kArgValue, nullptr},
    {"output low", "result at input low", "", kArgValue, nullptr},
    {"output high", "result at input high", "", kArgValue, nullptr}};
// A trigger held at 1 counts once; it has to go back to 0 before it can count again. Counter(1, 1,
// 0, 0) therefore goes to 1 at its first evaluation and stays there.
constexpr KeywordArgument kCounterArgs[] = {
    {"trigger", "each change from 0 to non-zero counts once", "", kArgValue, nullptr},
    {"increment", "added on each count", "", kArgValue, nullptr},
    {"reset", "non-zero sets the count to the reset value", "", kArgValue, nullptr},
    {"reset value", "the count after a reset", "", kArgValue, nullptr}};

// Takes the array by reference so that its length is deduced at compile time; a plain pointer
// doesn't compile, which rules out a wrong count.
template <std::size_t N> constexpr int Count(const KeywordArgument (&)[N]) { return static_cast<int>(N); }

// Expands to two initialisers, the array and its length, so a table entry can't pair a list with
// the length of another one. It is a macro because one function call can't fill two fields.
#define ARGS(a) a, Count(a)
// For a keyword without arguments, Output: the null pointer is never followed because the count
// beside it is 0.
#define NO_ARGS nullptr, 0

// Each entry gives the keyword, its least and greatest argument count, category, graph type (empty
// for none of its own), description, argument list with length, index of the repeated argument or
// -1, and an example. Where nothing is repeated, the list length equals the greatest count; keep
// it so, or accepted slots lose their description. Only Add, Format and GraphicEQ repeat an
// argument, at index 0, 1 and 2.
constexpr KeywordReference kReference[] = {
    {"Send", 2, 2, "binding", "",
     "Sends the value to the controller when the host sends the tree; its value is "
     "the value sent. Offsets are added to the controller number.",
     ARGS(kSendArgs), -1, "Send(5, 32768)"},
    {"Input", 1, 2, "binding", "", "The last value received for its controller (offsets added).",
     ARGS(kInputArgs), -1, "Input(12, 100)"},
    {"Output", 0, 0, "binding", "", "The value the host stores with SetControlValue.", NO_ARGS, -1,
     "Output()"},
    {"SendStereo", 4, 4, "binding", "",
     "Sends the value to the first controller, and to the second as well when stereo is non-zero.",
     ARGS(kSendStereoArgs), -1, "SendStereo(1, 5, 6, 32768)"},
    {"Not", 1, 1, "logic", "", "65535 (TRUE) when the value is 0, else 0 (FALSE).", ARGS(kNotArgs), -1,
     "Not(0)"},
    {"Highpass", 5, 6, "filter", "frequency",
     "A high-pass crossover filter, its slope given in dB per octave.", ARGS(kHighpassArgs), -1,
     "Highpass(100, 0, 1, 24, 2, 1)"},
    {"Lowpass", 5, 7, "filter", "frequency", "A low-pass crossover filter, its slope given in dB per octave.",
     ARGS(kLowpassArgs), -1, "Lowpass(2000, 0, 1, 24, 2, 1, \"LP\")"},
    {"LinearControl", 3, 6, "control", "",
     "A control: the controller's position mapped linearly onto minimum to maximum (a symmetric range shows "
     "exactly 0 at 32768). Typed values and handle drags end here.",
     ARGS(kControlArgs), -1, "LinearControl(5, -15, 15)"},
    {"LogControl", 3, 6, "control", "",
     "A control with a logarithmic law: position 0 shows minimum, 65535 maximum (the position range is not "
     "used). Typed values and handle drags end here.",
     ARGS(kControlArgs), -1, "LogControl(5, 20, 20000)"},
    {"LinearControlStereo", 5, 8, "control", "",
     "A linear control bound to two controllers; the display follows the first.", ARGS(kStereoControlArgs),
     -1, "LinearControlStereo(1, 5, 6, -15, 15)"},
    {"LogControlStereo", 5, 8, "control", "",
     "A logarithmic control bound to two controllers; the display follows the first.",
     ARGS(kStereoControlArgs), -1, "LogControlStereo(1, 5, 6, 20, 20000)"},
    {"IfElse", 3, 3, "logic", "",
     "Then when the condition is non-zero, else otherwise; its display, colour, graph, sends and drags "
     "follow "
     "the chosen branch.",
     ARGS(kIfElseArgs), -1, "IfElse(Over(5, 3), \"up\", \"down\")"},
    {"Equal", 2, 2, "logic", "", "65535 when a and b round to the same integer, else 0 (shown as digits).",
     ARGS(kTwo), -1, "Equal(2.4, 1.6)"},
    {"SelectIn", 2, 2, "state", "",
     "The choice, 1 to n, that a controller value selects when 0 to 65535 is split into n equal steps.",
     ARGS(kSelectInArgs), -1, "SelectIn(32768, 3)"},
    {"Over", 2, 2, "logic", "", "65535 (TRUE) when a is greater than b, else 0 (FALSE).", ARGS(kTwo), -1,
     "Over(5, 3)"},
    {"SelectOut", 2, 2, "state", "",
     "The controller value that selects choice k of n: 65535 / (n - 1) x (k - 1).", ARGS(kSelectOutArgs), -1,
     "SelectOut(2, 3)"},
    {"And", 2, 2, "logic", "", "65535 (TRUE) when a and b are both non-zero, else 0 (FALSE).", ARGS(kTwo), -1,
     "And(1, 0)"},
    {"Under", 2, 2, "logic", "", "65535 (TRUE) when a is less than b, else 0 (FALSE).", ARGS(kTwo), -1,
     "Under(5, 3)"},
    {"InputNO", 1, 2, "binding", "",
     "The last value received for its controller, the number taken as written (no offsets).",
     ARGS(kInputArgs), -1, "InputNO(12)"},
    {"Limit", 3, 3, "arithmetic", "",
     "The value held to low ... high (the lower bound wins when they cross).", ARGS(kLimitArgs), -1,
     "Limit(120, 0, 100)"},
    {"Color", 3, 4, "text", "",
     "A colour; its value is the colour as a number (alpha, blue, green, red from the top byte) and it shows "
     "RGB(r,g,b), or ARGB(r,g,b,a) with an alpha.",
     ARGS(kColorArgs), -1, "Color(255, 128, 0)"},
    {"LowShelf", 2, 4, "filter", "frequency", "A second-order low shelf: the gain below the frequency.",
     ARGS(kShelfArgs), -1, "LowShelf(200, 6, 1, \"low\")"},
    {"HighShelf", 2, 4, "filter", "frequency", "A second-order high shelf: the gain above the frequency.",
     ARGS(kShelfArgs), -1, "HighShelf(4000, -3, 1)"},
    {"Invert", 1, 1, "arithmetic", "", "65535 minus the value: a controller value turned upside down.",
     ARGS(kOne), -1, "Invert(16384)"},
    {"Multiply", 2, 2, "arithmetic", "", "a times b.", ARGS(kTwo), -1, "Multiply(2, 21)"},
    {"Add", 2, 32, "arithmetic", "",
     "The sum of its terms; as a graph, the sum of their curves followed by all their handles.",
     ARGS(kAddArgs), 0, "Add(Parametric(100, 4, 1, 1), Parametric(3000, -6, 2, 1))"},
    {"Parametric", 3, 5, "filter", "frequency", "A peaking equaliser band.", ARGS(kParametricArgs), -1,
     "Parametric(1000, 6, 2, Color(255, 0, 0), \"mid\")"},
    {"FlexEQ", 4, 6, "filter", "frequency", "One equaliser section of a chosen kind.", ARGS(kFlexEqArgs), -1,
     "FlexEQ(0, 1000, 6, 2, 1)"},
    {"SendNO", 2, 2, "binding", "",
     "Sends the value to the controller, the number taken as written (no offsets).", ARGS(kSendArgs), -1,
     "SendNO(5, 100)"},
    {"Subtract", 2, 2, "arithmetic", "", "a minus b; as a graph, a's curve minus b's.", ARGS(kSubtractArgs),
     -1, "Subtract(10, 4)"},
    {"GraphicEQ", 1, 35, "filter", "frequency", "A graphic equaliser of n bands on fixed centre frequencies.",
     ARGS(kGraphicEqArgs), 2, "GraphicEQ(10, 1, 0, 0, 3, 6, 3, 0, 0, -3, 0, 0, 1)"},
    {"SQRT", 1, 1, "arithmetic", "", "The square root; 0 for values of 0 and below.", ARGS(kOne), -1,
     "SQRT(2)"},
    {"Divide", 2, 2, "arithmetic", "", "a divided by b; 65535 when b is 0.", ARGS(kTwo), -1, "Divide(1, 4)"},
    {"Or", 2, 2, "logic", "", "65535 (TRUE) when a or b is non-zero, else 0 (FALSE).", ARGS(kTwo), -1,
     "Or(0, 1)"},
    {"LogicFIR", 1, 2, "filter", "frequency", "The magnitude of a downloaded FIR coefficient table.",
     ARGS(kFirArgs), -1, "LogicFIR(0)"},
    {"Node", 1, 4, "filter", "frequency", "A draggable point: a line at level y and a handle at (x, y).",
     ARGS(kNodeArgs), -1, "Node(1000, 3, 1, \"x\")"},
    {"Log2Lin", 1, 1, "arithmetic", "",
     "log10(value + 1) / log10(65536) x 65535: a value put on a logarithmic "
     "scale of 0 to 65535.",
     ARGS(kOne), -1, "Log2Lin(255)"},
    {"Lin2Log", 1, 1, "arithmetic", "", "The inverse of Log2Lin.", ARGS(kOne), -1, "Lin2Log(32768)"},
    {"ParametricFF", 3, 5, "filter", "frequency",
     "A peaking band drawn from the analog formula, its width narrowing towards the top of the range.",
     ARGS(kParametricFfArgs), -1, "ParametricFF(1000, 6, 2, 1)"},
    {"ProgBandpass", 9, 13, "filter", "frequency",
     "A band-pass of a high-pass and a low-pass crossover filter, slopes in dB per octave.",
     ARGS(kProgBandpassArgs), -1, "ProgBandpass(0, 100, 1, 24, 2, 2000, 1, 24, 2, 1, 1)"},
    {"Highpass1", 5, 7, "filter", "frequency",
     "A high-pass crossover filter, its slope given as order minus 1.", ARGS(kHighpass1Args), -1,
     "Highpass1(100, 0, 1, 3, 2, 1)"},
    {"Rumble", 1, 3, "filter", "frequency", "A third-order Butterworth high-pass against rumble.",
     ARGS(kRumbleArgs), -1, "Rumble(30, 1)"},
    {"ProgBandpass1", 9, 13, "filter", "frequency",
     "A band-pass of a high-pass and a low-pass crossover filter, slopes given as order minus 1.",
     ARGS(kProgBandpass1Args), -1, "ProgBandpass1(0, 100, 1, 3, 2, 2000, 1, 3, 2, 1, 1)"},
    {"Lowpass1", 5, 7, "filter", "frequency",
     "A low-pass crossover filter, its slope given as order minus 1.", ARGS(kHighpass1Args), -1,
     "Lowpass1(2000, 0, 1, 3, 2, 1)"},
    {"HighShelf1", 3, 5, "filter", "frequency", "A high shelf from the analog formula, with a shelf slope.",
     ARGS(kShelf1Args), -1, "HighShelf1(4000, 6, 1, 1)"},
    {"LowShelf1", 3, 5, "filter", "frequency", "A low shelf from the analog formula, with a shelf slope.",
     ARGS(kShelf1Args), -1, "LowShelf1(200, 6, 1, 1)"},
    {"Allpass", 4, 6, "filter", "frequency", "The phase of an all-pass filter, in degrees.",
     ARGS(kAllpassArgs), -1, "Allpass(1000, 0, 0.7, 1, 1)"},
    {"CDHorn", 2, 4, "filter", "frequency",
     "The high shelf that equalises a constant-directivity horn (above 10 dB its damping follows the gain).",
     ARGS(kShelfArgs), -1, "CDHorn(3000, 12, 1)"},
    {"SmallSpeakerEQ", 1, 3, "filter", "frequency", "One of four fixed equalisations for small loudspeakers.",
     ARGS(kSmallSpeakerArgs), -1, "SmallSpeakerEQ(2)"},
    {"Dynamics", 3, 4, "dynamics", "dynamics",
     "The static transfer curve of a compressor, gate or expander over -48 to 0 dB input.",
     ARGS(kDynamicsArgs), -1, "Dynamics(0, -20, 4, 1)"},
    {"AGC", 3, 4, "dynamics", "dynamics",
     "The transfer curve of an automatic gain control: constant gain below the threshold, 1 / ratio above.",
     ARGS(kAgcArgs), -1, "AGC(-30, 4, -10, 1)"},
    {"Taper", 5, 6, "taper", "taper", "A control law: output in percent over the position 0 to 100.",
     ARGS(kTaperArgs), -1, "Taper(0, 60, 1, 50, 3, 1)"},
    {"Combiner", 5, 5, "binding", "",
     "65535 when areas A and B are joined, directly or through other areas, by open links among the areas "
     "the "
     "mask selects, else 0.",
     ARGS(kCombinerArgs), -1, "Combiner(7, 0, 2, 500, 600)"},
    {"Format", 1, 6, "text", "", "The format text with the values' display strings filled in.",
     ARGS(kFormatArgs), 1, "Format(\"%s Hz\", LogControl(5, 20, 20000))"},
    {"GetInt", 2, 2, "text", "", "The integer the format reads from the text.", ARGS(kGetIntArgs), -1,
     "GetInt(\"CH12\", \"CH%d\")"},
    {"Controller", 0, 2, "binding", "",
     "Its controller number, set by the host or, with both arguments, read from the text.",
     ARGS(kControllerKwArgs), -1, "Controller(\"ch 7\", \"ch %d\")"},
    {"Recipricol", 1, 1, "arithmetic", "", "1 divided by the value; 65535 for 0 (the keyword is spelled so).",
     ARGS(kOne), -1, "Recipricol(4)"},
    {"ChangeSign", 1, 1, "arithmetic", "", "The value with its sign changed.", ARGS(kOne), -1,
     "ChangeSign(3)"},
    {"Power", 2, 2, "arithmetic", "", "base raised to exponent.", ARGS(kPowerArgs), -1, "Power(2, 10)"},
    {"Square", 1, 1, "arithmetic", "", "The value times itself.", ARGS(kOne), -1, "Square(12)"},
    {"Ln", 1, 1, "arithmetic", "", "The natural logarithm.", ARGS(kOne), -1, "Ln(10)"},
    {"Log10", 1, 1, "arithmetic", "", "The decimal logarithm.", ARGS(kOne), -1, "Log10(1000)"},
    {"BitAnd", 2, 2, "logic", "",
     "65535 (TRUE) when the whole parts of a and b share a set bit, else 0 (FALSE).", ARGS(kTwo), -1,
     "BitAnd(6, 3)"},
    {"Xor", 2, 2, "logic", "", "65535 (TRUE) when exactly one of a and b is non-zero, else 0 (FALSE).",
     ARGS(kTwo), -1, "Xor(1, 1)"},
    {"Range", 5, 5, "arithmetic", "",
     "The value mapped linearly from input low ... high onto output low ... high (equal input ends mean 0 to "
     "65535).",
     ARGS(kRangeArgs), -1, "Range(32768, 0, 65535, -10, 10)"},
    {"Last", 1, 1, "state", "",
     "The value and display string its argument had at the previous evaluation (0 and empty the first time).",
     ARGS(kOne), -1, "Last(7)"},
    {"Counter", 4, 4, "state", "", "Counts the rising edges of the trigger.", ARGS(kCounterArgs), -1,
     "Counter(1, 1, 0, 0)"},
};

#undef ARGS
#undef NO_ARGS

// Taken from the array itself, so it follows the table when entries are added or removed.
constexpr int kReferenceCount = static_cast<int>(std::size(kReference));
// Stops the build when an entry is lost or added without a deliberate change of this number.
static_assert(kReferenceCount == 67);

} // namespace

// Valid indexes for KeywordReferenceAt run from 0 to one less than this.
int KeywordReferenceCount() { return kReferenceCount; }

// Returns a pointer into the constant table, which lives as long as the program and must not be
// freed. An index of -1 or 67 gives null. Indexes follow the table order, so inserting an entry
// shifts all the later ones.
const KeywordReference* KeywordReferenceAt(int index) {
    return index >= 0 && index < kReferenceCount ? &kReference[index] : nullptr;
}

// Searches from the top for a whole-word match that ignores ASCII case, so "sqrt" finds SQRT.
// Gives null when nothing matches; the first match wins, so a keyword must not appear twice.
const KeywordReference* FindKeywordReference(const char* keyword) {
    if (!keyword) return nullptr;
    // A linear search is enough for 67 short words, and the table stays free to keep its own
    // order.
    for (const KeywordReference& k : kReference) {
        int i = 0;
        // Walks on while the letters agree and the table's word has not ended. A shorter input
        // stops it too, because its closing zero differs from the letter it is compared with, so
        // nothing is read past either end.
        while (k.keyword[i] && text::FoldAscii(k.keyword[i]) == text::FoldAscii(keyword[i]))
            ++i;
        // Both words must end at the same place. For "LowShelf1" the entry LowShelf runs out at
        // index 8 while the input still has a 1, so the search goes on to the longer entry.
        if (!k.keyword[i] && !keyword[i]) return &k;
    }
    return nullptr;
}

// Finds the description for the argument at a zero-based slot, allowing for one entry that stands
// for several slots. The caller passes in repeats how often that entry occurs in the call at hand,
// or a negative number if that isn't known. Keywords without a repeated entry ignore repeats. The
// result points into the constant lists, or is null when the slot has no description.
const KeywordArgument* KeywordArgumentForSlot(const KeywordReference& keyword, int slot, int repeats) {
    // The limit is what the keyword accepts, not the list length: Add has one entry but accepts
    // slots 0 to 31.
    if (slot < 0 || slot >= keyword.maxArgs) return nullptr;
    const int r = keyword.repeated;
    // Slots before the repeated entry map one to one and fall through to the last line, such as
    // the bands and Q mode of GraphicEQ.
    if (r >= 0 && slot >= r) {
        // With an unknown count every slot from here on is taken as the repeated entry, so the
        // entries behind it, such as the GraphicEQ handle, are only reached with a count of 0 or
        // more.
        if (repeats < 0 || slot < r + repeats) return &keyword.arguments[r];
        // For GraphicEQ with 10 bands, slot 12 gives 2 + 1 + (12 - 2 - 10) = 3, the handle. With
        // repeats of 0 the entry is skipped, and slot 2 already gives 3.
        const int trailing = r + 1 + (slot - r - repeats); // the entries after the repeated one
        // Null where the list ends: slot 13 in the same call gives 4, and the list has only
        // indexes 0 to 3.
        return trailing < keyword.argumentCount ? &keyword.arguments[trailing] : nullptr;
    }
    // The length check also covers an empty list, whose pointer is null and must not be indexed.
    return slot < keyword.argumentCount ? &keyword.arguments[slot] : nullptr;
}

} // namespace tesmar::logic
