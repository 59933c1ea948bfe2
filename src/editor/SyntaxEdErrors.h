// Exceptions and fixed message texts of the editor control and its helper classes.
// The numbers are the deliverable's string-table entries for the same texts.
#pragma once
#include "rtl/Exceptions.h"

QUORIN_EXCEPTION(TCodeMemoException, Exception);
QUORIN_EXCEPTION(EKeywords, Exception);

namespace edstr {
constexpr int kParserIndexRange = 4198;  // "Parser index out of range"
constexpr int kBadTransaction = 4199;    // "Bad transaction log entry"
constexpr int kBadUndoState = 4200;      // "Bad do/undo stack state"
constexpr int kStackUnderflow = 4201;    // "Stack underflow"
constexpr int kDuplicateKeyword = 4202;  // "Duplicate keyword - '%s'"
constexpr int kReadOnlyStream = 4203;    // "Cannot write to a read-only stream"
}  // namespace edstr

// The text of one of the entries above ("" for an unknown number).
const char* EdResString(int id);
