/*
 * Builds text that FTP clients parse: a Unix-style listing line for one entry, the host and port
 * carried by a PORT argument, and the path left after the option words of LIST or NLST. Each
 * function works only on its arguments and keeps no state between calls.
 */
#include "ftpserver/FtpSrvListing.h"

#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

// The mode starts as read/write for all three groups. A directory gets 'd', a read-only entry
// loses the three write bits, and names ending .EXE, .COM or .BAT (any case) gain the three
// execute bits. For example, a read-only "run.bat" gives "-r-xr-xr-x".
std::string FtpListLine(const std::string& name, int attr, int64_t size, TDateTime modified, int currentYear) {
    std::string mode = "-rw-rw-rw-";
    if (attr & faDirectory) mode[0] = 'd';
    if (attr & faReadOnly) mode[2] = mode[5] = mode[8] = '-';
    std::string ext = UpperCase(ExtractFileExt(name));
    if (ext == ".EXE" || ext == ".COM" || ext == ".BAT") mode[3] = mode[6] = mode[9] = 'x';
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A time outside the decodable range shows as 1 Jan 1980 00:00. Unless currentYear is 1980,
    // that entry prints its year rather than a time.
    int year = 1980, month = 1, day = 1, hour = 0, min = 0, sec = 0, msec = 0;
    if (modified >= -693593.0 && modified < 2958466.0) {  // years 1 to 9999
        DecodeDate(modified, year, month, day);
        DecodeTime(modified, hour, min, sec, msec);
    }
    std::string line = mode + "   1 ftp      ftp  " + Format("%11d ", size);
    line += Format("%s %2.2d ", months[(month >= 1 && month <= 12) ? month - 1 : 0], day);
    // Entries from the current year show hour and minute, as ls does; older or newer entries show
    // the year right-aligned in five columns instead.
    if (year == currentYear)
        line += Format("%2.2d:%2.2d ", hour, min);
    else
        line += Format("%5d ", year);
    return line + name + "\r\n";
}

bool FtpParsePort(const std::string& params, std::string& address, int& port) {
    int n[6];
    size_t i = 0;
    auto blanks = [&] {
        while (i < params.size() && (params[i] == ' ' || params[i] == '\t'))
            ++i;
    };
    for (int k = 0; k < 6; ++k) {
        blanks();
        if (i >= params.size() || params[i] < '0' || params[i] > '9') return false;
        int v = 0;
        while (i < params.size() && params[i] >= '0' && params[i] <= '9') {
            v = v * 10 + (params[i] - '0');
            // Checking inside the digit loop rejects a long run of digits before v can overflow;
            // "256" fails as its third digit lands.
            if (v > 255) return false;
            ++i;
        }
        n[k] = v;
        blanks();
        if (k < 5) {
            if (i >= params.size() || params[i] != ',') return false;
            ++i;
        }
    }
    // Blanks after the sixth number were already consumed, so any other trailing text refuses the
    // argument.
    if (i != params.size()) return false;
    address = Format("%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    port = n[4] * 256 + n[5];
    return true;
}

// After blanks, each word that starts with '-' is skipped up to the next blank or tab. The first
// other word and everything after it is returned unchanged: "-la -R  pub/x" gives "pub/x", and
// "-a" alone gives "".
std::string FtpSkipListOptions(const std::string& params) {
    size_t i = 0;
    for (;;) {
        while (i < params.size() && (params[i] == ' ' || params[i] == '\t'))
            ++i;
        if (i < params.size() && params[i] == '-') {
            while (i < params.size() && params[i] != ' ' && params[i] != '\t')
                ++i;
            continue;
        }
        break;
    }
    return params.substr(i);
}
