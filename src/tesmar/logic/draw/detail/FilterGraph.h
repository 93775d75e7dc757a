// The frame shared by the graphs of the filter and equaliser nodes: the base curve, the handle
// curve, the required-slot test, the parameters handed to the design catalogue and the guards
// of the analog formulas. Internal to the response code.
//
// Every such graph runs in the same four steps:
//   1. the base behaviour (a flat curve 0 over the grid, the arguments' own graphs);
//   2. a handle curve right after it when the handle slot holds a node;
//   3. curve 0's y values, when every required parameter slot holds a node;
//   4. the handle point, written only when step 3 ran. A handle whose node lacks parameters
//      keeps the point it was allocated with, (0, 0).
#pragma once

#include <tesmar/logic/Logic.h>
#include <tesmar/response/GraphBlock.h>
#include <tesmar/response/detail/FilterDesign.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <initializer_list>

namespace tesmar::logic::draw {

// True when slots first ... last all hold nodes; a slot outside 0 ... 34 never does.
bool SlotsFilled(const CLogic& node, int first, int last);

// Steps 1 and 2: runs the base behaviour and, when handleSlot holds a node, appends a handle
// curve of `points` points in the node's colour (its GetColor), labelled with the argument
// string of labelSlot. A label slot the class does not have (-1, or at or beyond m_MaxArgs)
// gives an empty label. Returns the handle curve, or null when none was appended.
structLogicGraphCurve* BeginFilterGraph(CLogic& node, int handleSlot, int labelSlot, int points = 1);

// The y values of the node's base curve, worked on in a plain array (the catalogue's routines
// take one) and written back, made finite, by Store. Holds nothing when the node has no base
// curve; then every operation on it does nothing.
class CCurveValues {
public:
    explicit CCurveValues(CLogic& node);
    CCurveValues(const CCurveValues&) = delete;
    CCurveValues& operator=(const CCurveValues&) = delete;

    // At most the grid's 409 points, so indexes below it are valid in the grid tables too.
    int Points() const { return m_Points; }
    double* Y() { return m_Y; }
    // Designs the sections of one catalogue type and writes (add false) or adds their summed
    // magnitude in dB.
    void Design(int type, std::initializer_list<float> params, bool add);
    // Writes the curve back into curve 0.
    void Store();

private:
    structLogicGraphCurve* m_Curve;
    int m_Points;
    double m_Y[response::kResponseGridPoints];
};

// Parameters go to the catalogue in single precision; values beyond the float range are held
// at its largest value (a plain conversion would be undefined), NaN passes through for the
// designs' own guards.
float Single(double v);
// "Rounded" (add 0.5, truncate), for the catalogue's integer-like parameters.
float RoundedSingle(double v);

// The slope argument of Highpass, Lowpass and ProgBandpass is in dB per octave; their base
// classes take a slope index: rounded value / 6 (truncating) - 1, limited to 0 ... 7. The
// converted number is stored back into the argument value. An empty slot is left alone.
void ConvertSlope(CLogic& node, int slot);
int SlopeIndexOfDbPerOctave(double dbPerOctave);

// The analog formulas are evaluated at pre-warped frequencies. prewarp(f) is finite up to and
// including 24 kHz (the grid's last point, where tan stops just short of its pole), but turns
// negative beyond it (and for f < 0). A corner frequency is therefore held within
// 1 Hz ... 24000 Hz (NaN counts as 1 Hz) before it is pre-warped: 24 kHz itself is pre-warped
// as it is, and a corner dragged past the Nyquist frequency draws the limit of that motion, not
// a jump.
constexpr double kAnalogMinFrequency = 1.0;
constexpr double kAnalogMaxFrequency = 24000.0;
double AnalogCorner(double f);

// v held within low ... high; NaN gives low.
double LimitParameter(double v, double low, double high);

// AddSectionResponse over the node's own point count.
void AddSectionResponse(const CLogic* node, const structFilterSection& section, double* y, bool add,
                        bool enable);

} // namespace tesmar::logic::draw
