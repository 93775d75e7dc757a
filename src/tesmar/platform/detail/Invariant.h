// Checks of what the library's own code keeps true: a child list's head, tail and links agree,
// an archive's nesting unwinds, a list grows by what was loaded into it. A failed check is a
// bug in the library, never bad input (bad input gets a defined result instead), so debug
// builds stop at the first one, naming the check and where it sits, and a test that breaks an
// invariant dies where it broke. Builds with NDEBUG (release) compile the checks out: the
// condition is not evaluated, so a check may walk a list.
#pragma once

namespace tesmar::platform {

#ifdef NDEBUG
inline constexpr bool kInvariantChecks = false;
#else
inline constexpr bool kInvariantChecks = true;
#endif

// Writes "tesmar: invariant failed: <what> (<condition>) at <file>:<line>" to the standard
// error stream and aborts.
[[noreturn]] void InvariantFailed(const char* condition, const char* what, const char* file, int line);

} // namespace tesmar::platform

#ifdef NDEBUG
// Not evaluated; only type-checked, so that what a check alone uses is still "used".
#define TESMAR_INVARIANT(condition, what) static_cast<void>(sizeof(!(condition)))
#else
#define TESMAR_INVARIANT(condition, what)                                                                    \
    ((condition) ? static_cast<void>(0)                                                                      \
                 : ::tesmar::platform::InvariantFailed(#condition, what, __FILE__, __LINE__))
#endif
