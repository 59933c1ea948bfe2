// Exceptions of the database and their fixed texts.
#pragma once
#include <string>

#include "rtl/Exceptions.h"

// Each exception here derives from EDavError, so one handler for it catches them all;
// EDavOutOfBounds, EDavNoData, EDavReadOnly and EDavNoFile derive further from EDavIndexError, so
// a handler for that type catches them as well.
QUORIN_EXCEPTION(EDavError, Exception);
QUORIN_EXCEPTION(EDavListError, EDavError);
QUORIN_EXCEPTION(EDavFileError, EDavError);
QUORIN_EXCEPTION(EDavIndexError, EDavError);
QUORIN_EXCEPTION(EDavInvalidPW, EDavError);
QUORIN_EXCEPTION(EDavNoCompress, EDavError);
QUORIN_EXCEPTION(EDavBadKey, EDavError);
QUORIN_EXCEPTION(EDavOutOfBounds, EDavIndexError);
QUORIN_EXCEPTION(EDavNoData, EDavIndexError);
QUORIN_EXCEPTION(EDavReadOnly, EDavIndexError);
QUORIN_EXCEPTION(EDavNoFile, EDavIndexError);

namespace davmsg {
// Texts holding %s are filled by DavFmt with a file name or a key. kWriteFailed holds two:
// RaiseWriteFailed fills the first with the database file name and the second with both work file
// names, separated by a comma.
inline constexpr const char* kNoMemoryIndex = "Not enough memory to extend the index to %s";
inline constexpr const char* kDuplicate = "Duplicate keys are not allowed";
inline constexpr const char* kNotValid = "The file %s is not a valid DAV file";
inline constexpr const char* kNoTemp = "Could not create a necessary temporary file";
inline constexpr const char* kInvalidPW = "The password you have provided is invalid";
inline constexpr const char* kNoCompress = "Insufficient memory to compress or expand";
inline constexpr const char* kBadKey = "The key '%s' does not exist";
inline constexpr const char* kOutOfBounds = "The list index is out of bounds";
inline constexpr const char* kNoData = "File %s is empty";
inline constexpr const char* kReadOnly = "%s is marked as read-only";
inline constexpr const char* kNoFile = "Illegal operation - no file assigned";
inline constexpr const char* kBusy = "The database is busy with another operation";
// 2147483647 is the largest int32_t, the type in which the index stores each item's offset and
// size.
inline constexpr const char* kTooLarge = "The file %s cannot hold more than 2147483647 bytes of items";
inline constexpr const char* kKeyHasNul = "A key may not contain a NUL character";
inline constexpr const char* kWriteFailed = "The file %s could not be written; the work files are kept: %s";
}  // namespace davmsg

// Replaces the one %s of text by arg.
std::string DavFmt(const char* text, const std::string& arg);

// The file error table: -1 the caller's text (with %s = fileName), -2 .. -5 and -101
// their fixed texts, anything else "Unidentified problem -  <code>".
[[noreturn]] void RaiseFileError(int code, const std::string& text, const std::string& fileName);
