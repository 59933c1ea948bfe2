// The highlighting run: asks the active parser for token classes from the first
// changed row on and stores one class byte per character in each row's Attrs,
// stopping as soon as a finished row's classes equal what it held before.
#pragma once
#include <cstdint>
#include <vector>

class TTextStore;
class TEdStream;
class TCustomCodeMemoParser;
class TCodeMemoParserClient;
struct TMemoRow;

class THighlighter {
public:
    THighlighter(TTextStore& store, TEdStream& stream) : store_(store), stream_(stream) {}

    // Runs from the store's first changed row (nothing when there is none, or when
    // that row is marked neither changed nor to-continue). Afterwards no row waits.
    // toEnd: never stop early. Returns the rows written. A call made while a run is
    // going on (from a handler the parser runs) does nothing.
    int Run(TCustomCodeMemoParser* parser, TCodeMemoParserClient* editor, bool toEnd = false);
    // Marks row as the first changed one (to continue) and runs.
    int RunFrom(TMemoRow* row, TCustomCodeMemoParser* parser, TCodeMemoParserClient* editor, bool toEnd = false);
    bool Running() const { return running_; }

private:
    TTextStore& store_;
    TEdStream& stream_;
    bool running_ = false;
    std::vector<uint8_t> buffer_;
};
