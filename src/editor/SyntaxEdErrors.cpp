/*
 * Maps the editor's message numbers to their fixed English texts; any other number gives an empty
 * string. The kDuplicateKeyword text holds a printf placeholder.
 */
#include "editor/SyntaxEdErrors.h"

const char* EdResString(int id) {
    switch (id) {
        case edstr::kParserIndexRange: return "Parser index out of range";
        case edstr::kBadTransaction: return "Bad transaction log entry";
        case edstr::kBadUndoState: return "Bad do/undo stack state";
        case edstr::kStackUnderflow: return "Stack underflow";
        case edstr::kDuplicateKeyword: return "Duplicate keyword - '%s'";
        case edstr::kReadOnlyStream: return "Cannot write to a read-only stream";
        default: return "";
    }
}
