/*
 * Reads a stream through a 1024-byte window that is reloaded so that up to 64 bytes before the
 * cursor stay in memory, letting the lexer step back cheaply. The constructor loads the first
 * window, and yyadvance, yyretard and SetPos reload whenever the cursor leaves it. While recording
 * is on, each byte passed for the first time feeds a six-slot ring of recent lines; liveCount_
 * counts the instances alive.
 */
#include "synparse/SynParseInputStream.h"

#include <algorithm>

int TInputStream::liveCount_ = 0;

TInputStream::TInputStream(TStream* source, bool ownsSource) : source_(source), ownsSource_(ownsSource) {
    size_ = std::max<int64_t>(0, source_->Size());
    pos_ = std::clamp<int64_t>(source_->Position(), 0, size_);
    recorded_ = pos_;
    Load(pos_);
    ++liveCount_;
}

TInputStream::~TInputStream() {
    --liveCount_;
    if (ownsSource_) delete source_;
}

std::unique_ptr<TInputStream> TInputStream::OpenFileInput(const std::string& fileName) {
    const std::string full = ExpandFileName(fileName);
    auto file = std::make_unique<TFileStream>(full, fmOpenRead | fmShareDenyNone);
    // The file is released only after the new reader owns it, so a throw while building the reader
    // still frees the file.
    auto in = std::make_unique<TInputStream>(file.get(), true);
    file.release();
    in->name_ = full;
    return in;
}

std::unique_ptr<TInputStream> TInputStream::OpenTextInput(const std::string& text, const std::string& name) {
    auto mem = std::make_unique<TMemoryStream>();
    mem->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    mem->SetPosition(0);
    auto in = std::make_unique<TInputStream>(mem.get(), true);
    mem.release();
    in->name_ = name;
    return in;
}

void TInputStream::Load(int64_t position) {
    // Loading at 1000 starts the window at 936, so the cursor sits 64 bytes in and can step back
    // 64 without a reload.
    winStart_ = position <= kLookBack ? 0 : position - kLookBack;
    source_->SetPosition(winStart_);
    const int64_t want = std::min<int64_t>(kWindow, size_ - winStart_);
    int64_t got = 0;
    while (got < want) {
        const int64_t n = source_->Read(window_.data() + got, want - got);
        if (n <= 0) break;
        got += n;
    }
    winEnd_ = winStart_ + got;
    // A source that delivers less than its size ends where its data ends.
    if (got < want) size_ = winEnd_;
}

void TInputStream::yyadvance() {
    if (pos_ >= size_) return;
    const uint8_t c = yychar();
    ++pos_;
    // At the end of the data no reload happens; yychar returns 0 there without reading the window.
    if (pos_ < size_ && pos_ >= winEnd_) Load(pos_);
    // recorded_ stops a byte that is passed again after yyretard from being recorded twice.
    if (recording_ && pos_ > recorded_) Record(c);
}

void TInputStream::yyretard() {
    if (pos_ == 0) return;
    --pos_;
    if (pos_ < winStart_ || pos_ >= winEnd_) Load(pos_);
}

void TInputStream::SetPos(int64_t position) {
    pos_ = std::clamp<int64_t>(position, 0, size_);
    if (pos_ < size_ && (pos_ < winStart_ || pos_ >= winEnd_)) Load(pos_);
}

// Called after the cursor moved on over c for the first time: c joins the line
// being read, and a line end at the cursor completes it. CR, LF and CR LF all end
// a line.
void TInputStream::Record(uint8_t c) {
    recorded_ = pos_;
    if (c != '\r' && c != '\n') line_ += static_cast<char>(c);
    if (pos_ >= size_) return;
    const uint8_t next = yychar();
    // For CR LF the line completes at the CR only: when c is that CR and the LF follows, the c !=
    // '\r' test keeps a second, empty line from being stored.
    if (next == '\r' || (next == '\n' && c != '\r')) {
        ring_[ringIndex_] = line_;
        ringIndex_ = (ringIndex_ + 1) % kRing;
        line_.clear();
    }
}

std::string TInputStream::ContextLines() const {
    std::string out;
    // With ringIndex_ 2, k from 5 down to 1 reads slots 3, 4, 5, 0, 1; slot 2, the oldest, is left
    // out.
    for (int k = kRing - 1; k >= 1; --k) {
        out += ring_[(ringIndex_ + kRing - k) % kRing];
        out += '\r';
    }
    return out;
}
