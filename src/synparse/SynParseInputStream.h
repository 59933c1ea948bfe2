// Windowed byte reader with look-back over any stream. While recording is on it
// keeps the last lines read, for error reports.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Streams.h"

class TInputStream : public TObject {
public:
    static constexpr int kWindow = 1024;
    static constexpr int kLookBack = 64;
    static constexpr int kRing = 6;

    // Attaches at the stream's present position; positions and the size count from
    // the stream's start. The stream is not owned unless ownsSource is set (the Open*
    // factories set it).
    explicit TInputStream(TStream* source, bool ownsSource = false);
    ~TInputStream() override;
    TInputStream(const TInputStream&) = delete;
    TInputStream& operator=(const TInputStream&) = delete;

    // A file opened for reading with shared access; the name is the full path.
    static std::unique_ptr<TInputStream> OpenFileInput(const std::string& fileName);
    // The text in a memory stream positioned at 0, under the given name.
    static std::unique_ptr<TInputStream> OpenTextInput(const std::string& text, const std::string& name);

    uint8_t yychar() const { return pos_ < size_ ? window_[pos_ - winStart_] : 0; }
    bool yyeof() const { return pos_ >= size_; }
    int64_t yysize() const { return size_; }
    void yyadvance();
    void yyretard();
    int64_t GetPos() const { return pos_; }
    void SetPos(int64_t position);

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    bool Recording() const { return recording_; }
    void SetRecording(bool on) { recording_ = on; }
    // The five most recently completed lines, oldest first, each ended by CR.
    std::string ContextLines() const;

    static int LiveCount() { return liveCount_; }

private:
    void Load(int64_t position);
    void Record(uint8_t c);

    TStream* source_;
    bool ownsSource_;
    int64_t size_;
    std::string name_;
    std::array<uint8_t, kWindow> window_{};
    int64_t winStart_ = 0;
    int64_t winEnd_ = 0;  // absolute end of the valid window data
    int64_t pos_ = 0;

    bool recording_ = false;
    std::array<std::string, kRing> ring_;
    int ringIndex_ = 0;
    std::string line_;
    int64_t recorded_ = 0;  // positions below this have been recorded

    static int liveCount_;
};
