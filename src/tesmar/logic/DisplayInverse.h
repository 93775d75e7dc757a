// From what a user enters to the controller values to send: a value typed into a control's
// display ("1000 Hz"), or a handle point dragged to a new place. Both end in inverse evaluation
// (Devaluate) of the control that feeds the display or the dragged point; these functions find
// that control, read the typed text, and collect the answer of both channels of a stereo control.
//
// The tree must have been evaluated with the controller values it is to start from, and for a
// drag its responses calculated, as inverse evaluation itself requires.
#pragma once

#include <tesmar/platform/Export.h>

#include <string>
#include <string_view>

class CLogic;

namespace tesmar::logic {

struct InverseAnswer {
    int controller = -1; // controller number as written in the text (offsets not added)
    int value = 0;       // controller value, 0 to 65535
    // A stereo control linked to its second channel answers that one as well.
    bool hasSecond = false;
    int controller2 = -1;
    int value2 = 0;
};

// The control whose value `node` displays: `node` itself when it is one of the four controls,
// else followed through the first value of a Format and the branch of an IfElse that the last
// evaluation chose. Null when the display comes from anything else.
TESMAR_API CLogic* FindDisplayedControl(CLogic& node);

// The number in a typed display text. Besides the number alone (optional sign, digits, a point,
// an exponent; nothing else) it takes the text the display shows around the value, so that what
// was read off the display can be typed back: "1000 Hz" for a display "632.455532 Hz". Letter
// case and surrounding white space do not matter. `display` is the display string of the tree's
// last evaluation. False with the reason in `error`.
TESMAR_API bool ReadTypedValue(CLogic& tree, std::string_view display, std::string_view typed, double& value,
                               std::string& error);

// The controller values that make the tree display the typed value. False with the reason in
// `why` when no control feeds the display, the text is no value, or the control is unbound.
TESMAR_API bool InvertTypedValue(CLogic& tree, std::string_view display, std::string_view typed,
                                 InverseAnswer& answer, std::string& why);

// The controller values that move point `point` of handle curve `curve` (counted over the
// handle curves, as inverse evaluation counts them) to `value` along x (axis 0) or y (axis 1).
TESMAR_API bool InvertDrag(CLogic& tree, int curve, int point, int axis, double value, InverseAnswer& answer,
                           std::string& why);

// Reads a whole text as a number as ReadTypedValue does for its number part.
TESMAR_API bool ReadStrictNumber(std::string_view text, double& value);

} // namespace tesmar::logic
