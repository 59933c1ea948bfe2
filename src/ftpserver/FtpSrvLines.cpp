/*
 * Cuts control-connection bytes into lines and parses them. Callers write into the Room() bytes at
 * the end of buf_ and then call Commit. Scan passes each complete line to OnLine, without its LF
 * or trailing CR. When the buffer fills without an LF, OnLineTooLong fires and bytes are dropped
 * until the next LF. While held_ is set, scanning waits until Release. FtpTelnetFilter removes
 * Telnet escapes, and FtpSplitCommand separates the keyword from its parameters.
 */
#include "ftpserver/FtpSrvLines.h"

#include <cstring>

void TFtpLineBuffer::SetSize(int size) {
    if (size < 0) size = 0;
    buf_.resize(static_cast<size_t>(size));
    // Shrinking below the held bytes discards them.
    if (size == 0 || count_ > size - 1) count_ = 0;
}

int TFtpLineBuffer::Room() const {
    // One byte is always kept spare. With Size 512 and count_ 500, Room is 11, and a buffer of
    // size 1 has no room at all.
    int r = Size() - count_ - 1;
    return r < 0 ? 0 : r;
}

void TFtpLineBuffer::Commit(int n) {
    if (n <= 0) return;
    if (n > Room()) n = Room();
    count_ += n;
    Scan();
}

void TFtpLineBuffer::Release() {
    held_ = false;
    Scan();
}

void TFtpLineBuffer::Scan() {
    for (;;) {
        if (held_) return;
        char* base = buf_.data();
        char* lf = count_ > 0 ? static_cast<char*>(std::memchr(base, '\n', static_cast<size_t>(count_))) : nullptr;
        if (!lf) {
            if (discarding_) {
                count_ = 0;  // still inside an overlong line
            } else if (Size() > 1 && count_ >= Size() - 1) {
                count_ = 0;
                discarding_ = true;
                if (OnLineTooLong) OnLineTooLong();
            }
            return;
        }
        int len = static_cast<int>(lf - base);
        int take = len + 1;
        std::string line;
        // The LF that ends a discarded line resets discarding_, so the next line is emitted
        // normally.
        bool emit = !discarding_;
        if (emit) {
            int l = len;
            if (l > 0 && base[l - 1] == '\r') --l;
            line.assign(base, static_cast<size_t>(l));
        }
        discarding_ = false;
        std::memmove(base, base + take, static_cast<size_t>(count_ - take));
        count_ -= take;
        // The handler may run a message loop or change the buffer; it sees a
        // consistent state because the line was taken out first.
        if (emit && OnLine) OnLine(line);
    }
}

std::string FtpTelnetFilter(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c != 255) {
            out += line[i];
            continue;
        }
        // A doubled 255 keeps one 255. A lone 255 drops itself and the byte after it, so 255 244
        // 'x' gives "x".
        if (i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) == 255) out += line[i];
        ++i;  // the escape and its partner (or a trailing 255) vanish
    }
    return out;
}

void FtpSplitCommand(const std::string& line, std::string& keyword, std::string& params) {
    size_t i = 0;
    auto blank = [&](size_t k) { return k < line.size() && (line[k] == ' ' || line[k] == '\t'); };
    while (blank(i))
        ++i;
    keyword.clear();
    while (i < line.size()) {
        char c = line[i];
        // The keyword holds only letters, which are uppercased, and digits. For example, "  retr
        // a.txt" gives "RETR" and "a.txt".
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            break;
        keyword += c;
        ++i;
    }
    while (blank(i))
        ++i;
    // Trailing blanks stay in params.
    params = line.substr(i);
}
