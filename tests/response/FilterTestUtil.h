// Independent evaluation of designed sections for the tests: the transfer function evaluated
// with complex arithmetic at any frequency, and the analog pole pair a digital section's
// denominator stands for (s = 48000 ln z).
#pragma once

#include <tesmar/response/detail/MatchedDesign.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace testfilters {

using namespace tesmar::response;

constexpr double kFs = 48000.0;
constexpr double kPi = std::numbers::pi;

inline std::complex<double> Transfer(const structFilterSection& s, double f) {
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f / kFs); // z^-1
    return (s.b0 + s.b1 * zi + s.b2 * zi * zi) / (s.a0 + s.a1 * zi + s.a2 * zi * zi);
}

inline double DigitalDb(const structFilterSection& s, double f) {
    return 20.0 * std::log10(std::abs(Transfer(s, f)));
}

inline double Db(double magnitude) { return 20.0 * std::log10(magnitude); }

// |Ha(j W)| of the analog prototypes, W = f / corner.
inline double AnalogLowpass2(double W, double Q) {
    const std::complex<double> s(0.0, W);
    return std::abs(1.0 / (s * s + s / Q + 1.0));
}
inline double AnalogHighpass2(double W, double Q) {
    const std::complex<double> s(0.0, W);
    return std::abs(s * s / (s * s + s / Q + 1.0));
}
inline double AnalogLowpass1(double W) { return 1.0 / std::sqrt(1.0 + W * W); }
inline double AnalogHighpass1(double W) { return W / std::sqrt(1.0 + W * W); }
inline double AnalogPeaking(double W, double G, double Qp) {
    const std::complex<double> s(0.0, W);
    return std::abs((s * s + (G / Qp) * s + 1.0) / (s * s + s / Qp + 1.0));
}

// The analog denominator s^2 + (w0/Q) s + w0^2 (w0 in Hz) whose impulse-invariant image is the
// section's 1 + a1 z^-1 + a2 z^-2. Works for complex and for real pole pairs.
struct structAnalogPoles {
    double f0; // natural frequency in Hz
    double Q;
};
inline structAnalogPoles AnalogPolesOf(const structFilterSection& s) {
    const std::complex<double> d = std::sqrt(std::complex<double>(s.a1 * s.a1 - 4.0 * s.a2, 0.0));
    const std::complex<double> z1 = (-s.a1 + d) / 2.0, z2 = (-s.a1 - d) / 2.0;
    const std::complex<double> p1 = std::log(z1) * kFs, p2 = std::log(z2) * kFs;
    const double w0 = std::sqrt(std::real(p1 * p2));
    return {w0 / (2.0 * kPi), w0 / -std::real(p1 + p2)};
}
// The corner of a first-order section: 1 + a1 z^-1 with a1 = -e^(-w).
inline double FirstOrderCornerOf(const structFilterSection& s) {
    return -std::log(-s.a1) * kFs / (2.0 * kPi);
}

} // namespace testfilters
