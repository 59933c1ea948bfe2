// Path helpers of the FTP client: remote names, remote and local path joining,
// and the check that keeps a remote name from steering a local path.
#pragma once
#include <string>
#include <string_view>

// The part after the last "/" (the whole text when there is none).
std::string RemoteNameOf(std::string_view path);
// The part before the last occurrence of c (the whole text when c is absent).
std::string TextBeforeLast(std::string_view text, char c);
std::string ReverseString(std::string_view text);

// A name the server listed is usable as one local file name only when Windows can
// hold it as a plain file name in the chosen folder: not empty, not "." or "..",
// no path separator or drive prefix, none of the characters Windows refuses in a
// name (control characters, < > : " | ? *), no trailing blank or full stop, and
// not a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$,
// CONOUT$, CLOCK$), also not with an extension ("nul.txt").
bool IsSafeRemoteName(std::string_view name);

// A host as the user writes it, with an optional port: "host", "host:port",
// "[v6 address]" or "[v6 address]:port"; a bare IPv6 address (more than one ":")
// is a host without a port. Blanks around the text do not count. port is 0 when
// none is given. Returns "" when the text is well formed, else a sentence that
// says what is wrong (host and port then untouched): no host, a port that is
// missing, not a number or not 1 to 65535, an unclosed "[", more than one ":"
// outside brackets in what is no IPv6 address, a blank inside the host.
std::string ParseHostText(std::string_view text, std::string& host, unsigned& port);
// The same, true when the text is well formed.
bool SplitHostPort(std::string_view text, std::string& host, unsigned& port);

// Joins a folder and a name with delim: no doubled delimiter when dir already ends
// with one ("/" + "x" gives "/x"); an empty dir gives the name alone.
std::string JoinPath(std::string_view dir, std::string_view name, char delim);
// Remote paths ("/").
std::string JoinRemotePath(std::string_view dir, std::string_view name);
// Local paths ("\"): "" (refused) when no folder is given or the name is not a
// plain file name (see IsSafeRemoteName), so nothing lands on "\name" of the
// current drive or outside dir.
std::string JoinLocalPath(std::string_view dir, std::string_view name);
