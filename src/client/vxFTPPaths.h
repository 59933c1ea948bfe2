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

// A name the server listed is usable as one local file name only when it is not
// empty, not "." or "..", and holds none of "\", "/" and ":".
bool IsSafeRemoteName(std::string_view name);

// Joins a folder and a name with delim: no doubled delimiter when dir already ends
// with one ("/" + "x" gives "/x"); an empty dir gives the name alone.
std::string JoinPath(std::string_view dir, std::string_view name, char delim);
// Remote paths ("/").
std::string JoinRemotePath(std::string_view dir, std::string_view name);
// Local paths ("\"): "" (refused) when no folder is given or the name is not a
// plain file name (see IsSafeRemoteName), so nothing lands on "\name" of the
// current drive or outside dir.
std::string JoinLocalPath(std::string_view dir, std::string_view name);
