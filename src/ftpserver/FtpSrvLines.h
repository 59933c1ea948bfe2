// Command-line handling of an FTP control connection: assembling lines from
// received bytes in a fixed buffer, Telnet filtering and splitting keyword and
// parameters.
#pragma once
#include <functional>
#include <string>
#include <vector>

// The line buffer of one control connection. Bytes are received straight into
// WritePtr()/Room(); Commit hands them over and yields every complete line
// (without LF, and without a CR just before it). A buffer that fills without an
// LF yields one overlong event; everything up to the next LF is then discarded.
class TFtpLineBuffer {
public:
    explicit TFtpLineBuffer(int size = 2048) { SetSize(size); }
    // A negative size counts as 0; held bytes beyond the new size are dropped.
    void SetSize(int size);
    int Size() const { return static_cast<int>(buf_.size()); }
    int Count() const { return count_; }
    // Room for the next receive: Size() - Count() - 1 (never negative).
    int Room() const;
    char* WritePtr() { return buf_.data() + count_; }
    void Clear() {
        count_ = 0;
        discarding_ = false;
    }
    bool Discarding() const { return discarding_; }
    // While held, received bytes are kept and no line is handed over: a command whose
    // reply comes later holds the lines after it. Release hands over what came meanwhile.
    void Hold() { held_ = true; }
    void Release();
    bool Held() const { return held_; }

    std::function<void(const std::string& line)> OnLine;
    std::function<void()> OnLineTooLong;

    // n bytes were received at WritePtr().
    void Commit(int n);

private:
    void Scan();
    std::vector<char> buf_;
    int count_ = 0;
    bool discarding_ = false;
    bool held_ = false;
};

// Telnet filtering: 255 255 gives one 255; 255 and any other byte vanish; a
// trailing 255 is dropped.
std::string FtpTelnetFilter(const std::string& line);

// Blanks and tabs skipped, the keyword is the following run of ASCII letters and
// digits, upper-cased; blanks and tabs after it skipped; the rest are the params.
void FtpSplitCommand(const std::string& line, std::string& keyword, std::string& params);
