// The clock, in a file of its own: SOURCE_DATE_EPOCH fixes it for reproducible output.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace kelm {

static const char days[] = "SunMonTueWedThuFriSat";
static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The epoch value when SOURCE_DATE_EPOCH is set and sound; -1 when it is malformed,
// -2 when it is not set.
static long long epoch() {
    const char *s = std::getenv("SOURCE_DATE_EPOCH");
    if (!s) return -2;
    if (!*s) return -1;
    long long v = 0;
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        v = v * 10 + (*p - '0');
        if (v > 253402300799LL) return -1;  // past 9999-12-31: no four-digit year
    }
    return v;
}

int checkclock(FILE *err) {
    if (epoch() != -1) return 0;
    std::fprintf(err, "\n ! SOURCE_DATE_EPOCH must be a decimal number of seconds: \"%s\"\n",
                 std::getenv("SOURCE_DATE_EPOCH"));
    return -1;
}

// The UTC time of a SOURCE_DATE_EPOCH, worked out here: the C library's own conversion stops
// at the year 3000 on Windows, and the epoch may name any moment up to 9999.
static void utc(long long e, std::tm *t) {
    long long day = e / 86400, secs = e % 86400;
    t->tm_hour = int(secs / 3600);
    t->tm_min = int(secs / 60 % 60);
    t->tm_sec = int(secs % 60);
    t->tm_wday = int((day + 4) % 7);  // 1 January 1970 was a Thursday
    // days since 1 March of the year 0, in eras of 400 years, which repeat exactly
    const long long z = day + 719468, era = z / 146097, doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    t->tm_mday = int(doy - (153 * mp + 2) / 5 + 1);
    t->tm_mon = month - 1;
    t->tm_year = int(yoe + era * 400 + (month <= 2)) - 1900;
}

static void two(char *p, int v) {
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
}

void datetext(char *out) {
    long long e = epoch();
    std::tm tmv{};
    if (e >= 0) {
        utc(e, &tmv);
    } else {
        std::time_t now = std::time(nullptr);
#if defined(_WIN32)
        localtime_s(&tmv, &now);
#else
        localtime_r(&now, &tmv);
#endif
    }
    int year = tmv.tm_year + 1900;
    for (int i = 0; i < 3; i++) {
        out[i] = days[tmv.tm_wday * 3 + i];
        out[4 + i] = months[tmv.tm_mon * 3 + i];
    }
    out[3] = out[7] = out[10] = out[19] = ' ';
    two(out + 8, tmv.tm_mday);
    two(out + 11, tmv.tm_hour);
    out[13] = ':';
    two(out + 14, tmv.tm_min);
    out[16] = ':';
    two(out + 17, tmv.tm_sec);
    two(out + 20, year / 100);
    two(out + 22, year % 100);
    out[24] = 0;
}

#if !defined(_WIN32)
int64_t monotonicms() {
    timespec t;
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
#endif

}  // namespace kelm
