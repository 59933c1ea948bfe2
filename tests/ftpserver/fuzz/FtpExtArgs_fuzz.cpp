// Hostile arguments of the extended commands: EPRT's delimited fields, EPSV's
// argument, the address texts and OPTS MLST fact lists. Checks that what is
// accepted is well-formed and that parsing what the server writes gives it back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftpserver/FtpSrvAddresses.h"
#include "ftpserver/FtpSrvFacts.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    int family = 0, port = 0;
    std::string addr;
    if (FtpParseEprt(text, family, addr, port) == TFtpEprtResult::Ok) {
        Check(port >= 1 && port <= 65535);
        Check(family == ftpNetIPv4 || family == ftpNetIPv6);
        TFtpNetAddress a;
        Check(family == ftpNetIPv4 ? FtpParseIPv4(addr, a) : FtpParseIPv6(addr, a));
        Check(FtpSameHost(addr, addr));
        Check(addr.find_first_of(" \t\r\n|") == std::string::npos);
    }
    FtpParseEpsvArg(text);

    // An address and the rest of the input as a second one.
    const size_t cut = text.find('\n');
    const std::string first = text.substr(0, cut), second = cut == std::string::npos ? "" : text.substr(cut + 1);
    TFtpNetAddress a, b;
    if (FtpParseIPv4(first, a)) Check(a.family == ftpNetIPv4 && first.size() <= 15);
    if (FtpParseIPv6(first, b)) Check(b.family == ftpNetIPv6 && first.size() <= 45);
    Check(FtpSameHost(first, second) == FtpSameHost(second, first));
    if (FtpIsUnspecifiedAddress(first))
        Check(FtpParseHostAddress(first, a) && !FtpSameHost(first, "127.0.0.1") && !FtpSameHost(first, "::1"));

    unsigned facts = 0;
    if (FtpParseFactList(text, facts)) {
        Check((facts & ~unsigned(ftpFactsAll)) == 0);
        unsigned again = 0;
        Check(FtpParseFactList(FtpFactListText(facts), again) && again == facts);
    }
    return 0;
}
