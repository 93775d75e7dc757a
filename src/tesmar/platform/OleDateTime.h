// An automation date: days since 1899-12-30 as a double, with a status word.
#pragma once

#include <tesmar/platform/Export.h>

// <windows.h> defines GetCurrentTime() as a macro for GetTickCount(); the class must keep its
// member under its own name whichever of the two headers a host includes first.
#pragma push_macro("GetCurrentTime")
#undef GetCurrentTime

class TESMAR_API COleDateTime {
public:
    enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;
    explicit COleDateTime(double date, DateTimeStatus status = valid) : m_dt(date), m_status(status) {}

    // The current local time, to the second.
    static COleDateTime GetCurrentTime();
#if defined(_WIN32)
    // What a call of GetCurrentTime() becomes in a host that included <windows.h>: the same.
    static COleDateTime GetTickCount() { return GetCurrentTime(); }
#endif

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // Calendar date and time of day to an automation date; false for an impossible date.
    static bool ToOleDate(int year, int month, int day, int hour, int minute, int second, double& date);

    double m_dt = 0.0;
    DateTimeStatus m_status = valid;
};

#pragma pop_macro("GetCurrentTime")
