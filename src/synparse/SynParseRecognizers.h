// The built-in recognizers of the tokenizer: each takes what it accepts at the
// cursor, adds it to the running token length and says whether it accepted.
#pragma once
#include <cstdint>

#include "editor/SyntaxEdCursor.h"
#include "editor/SyntaxEdSet.h"

using TRecognizer = bool (*)(TEdCursor& s, int32_t& length);

// Recognizer of an index 0..13 (nil outside).
TRecognizer RecognizerAt(int index);
// Characters a recognizer can start with (the start set of a token entry that
// names it).
const TSet256& RecognizerStartSet(int index);
// Index of a start part given as a number: ids 10..20 name 3..13, 0..13 name
// themselves; -1 for anything else.
int RecognizerIndexOfStart(uint32_t number);
