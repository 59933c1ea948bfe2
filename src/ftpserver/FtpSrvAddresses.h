// Extended data-connection arguments of the FTP server (EPRT and EPSV) and the
// numeric address texts they carry. No sockets here: the server compares what a
// client names with the address it connected from.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// Network protocol numbers of EPRT and EPSV.
enum : int { ftpNetIPv4 = 1, ftpNetIPv6 = 2 };

// An address as 16 bytes (an IPv4 address as its IPv4-mapped IPv6 form) and the
// protocol it was written in.
struct TFtpNetAddress {
    int family = 0;  // ftpNetIPv4 or ftpNetIPv6
    std::array<uint8_t, 16> bytes{};
    bool operator==(const TFtpNetAddress& o) const { return family == o.family && bytes == o.bytes; }
    bool operator!=(const TFtpNetAddress& o) const { return !(*this == o); }
};

// Dotted decimal, exactly four numbers 0..255 of at most three digits each.
bool FtpParseIPv4(const std::string& text, TFtpNetAddress& out);
// IPv6 text: eight groups of up to four hex digits, one "::" for a run of zero
// groups, optionally ending in a dotted IPv4 address. No zone ("%eth0"), no brackets.
bool FtpParseIPv6(const std::string& text, TFtpNetAddress& out);
// Either form; an IPv6 text of an IPv4-mapped address ("::ffff:127.0.0.1") counts as
// that IPv4 address, and a zone index after '%' is ignored (the system appends one
// to link-local peers).
bool FtpParseHostAddress(const std::string& text, TFtpNetAddress& out);
// True when both texts are addresses and name the same host.
bool FtpSameHost(const std::string& a, const std::string& b);
// "0.0.0.0", "::" and their other spellings (a client's "any address": some clients
// send it in EPRT for "where this control connection comes from").
bool FtpIsUnspecifiedAddress(const std::string& text);

// EPRT <d><net-prt><d><net-addr><d><tcp-port><d>: d is one printable ASCII character
// other than a digit (the same one four times), net-prt 1 or 2, the address in the
// form of its protocol, the port 1..65535 in decimal. Blanks around the argument are
// allowed, nowhere else.
enum class TFtpEprtResult { Ok, Syntax, Protocol };
TFtpEprtResult FtpParseEprt(const std::string& params, int& family, std::string& address, int& port);

// EPSV's argument: nothing, a protocol number, or ALL (any case).
enum class TFtpEpsvArg { Any, IPv4, IPv6, All, Unknown, Syntax };
TFtpEpsvArg FtpParseEpsvArg(const std::string& params);

// "229 Entering Extended Passive Mode (|||port|)"
std::string FtpEpsvReply(int port);
// RFC 2428's refusal of a protocol: "522 Network protocol not supported, use (1)".
std::string FtpNetProtocolReply(int supportedFamily);
