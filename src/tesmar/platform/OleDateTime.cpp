#include <tesmar/platform/OleDateTime.h>

#include <ctime>

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

constexpr long long kOleEpochFrom1970 = -25569; // 1899-12-30 as days from 1970-01-01

} // namespace

bool COleDateTime::ToOleDate(int year, int month, int day, int hour, int minute, int second, double& date) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int maxDay = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > maxDay || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const long long days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kOleEpochFrom1970;
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the day count is negative while the fraction still counts forward.
    date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

COleDateTime COleDateTime::GetCurrentTime() {
    // Every item takes its creation time, and a parse makes hundreds of items within the
    // same second: convert each second to local time once per thread.
    thread_local std::time_t cachedSecond = -1;
    thread_local COleDateTime cached(0.0, invalid);
    const std::time_t now = std::time(nullptr);
    if (now == cachedSecond) return cached;
    std::tm local{};
    double date = 0.0;
#if defined(_WIN32)
    const bool converted = localtime_s(&local, &now) == 0;
#else
    const bool converted = localtime_r(&now, &local) != nullptr;
#endif
    if (!converted ||
        !ToOleDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec > 59 ? 59 : local.tm_sec, date))
        return COleDateTime(0.0, invalid);
    cachedSecond = now;
    cached = COleDateTime(date, valid);
    return cached;
}
