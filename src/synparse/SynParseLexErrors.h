// Exceptions of the scheme-script scanner and its preprocessor. Each carries only
// its message; the texts are fixed.
#pragma once
#include "rtl/Exceptions.h"

QUORIN_EXCEPTION(ELexBuild, Exception);
QUORIN_EXCEPTION(EEOFString, Exception);
QUORIN_EXCEPTION(EEOLString, Exception);
QUORIN_EXCEPTION(ECharValue, Exception);
QUORIN_EXCEPTION(EBaseDigits, Exception);
QUORIN_EXCEPTION(EEOFComment, Exception);
QUORIN_EXCEPTION(ELEXBackErr, Exception);
// Preprocessor errors.
QUORIN_EXCEPTION(EDefSymbol, Exception);
QUORIN_EXCEPTION(EDefParams, Exception);
QUORIN_EXCEPTION(EDefDupParam, Exception);
QUORIN_EXCEPTION(EDefSyntax, Exception);
QUORIN_EXCEPTION(ECondID, Exception);
QUORIN_EXCEPTION(EBadElse, Exception);
QUORIN_EXCEPTION(EInclFileOpen, Exception);
QUORIN_EXCEPTION(EInclRecursion, Exception);
QUORIN_EXCEPTION(EMacroExpand, Exception);
QUORIN_EXCEPTION(EMacParExpected, Exception);
QUORIN_EXCEPTION(EMacBrac, Exception);
QUORIN_EXCEPTION(EInclFilename, Exception);
QUORIN_EXCEPTION(EInclSyntax, Exception);
QUORIN_EXCEPTION(EMacroInternal, Exception);
