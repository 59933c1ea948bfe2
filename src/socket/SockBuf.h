// TBuffer: one block of a socket's send queue.
#pragma once
#include <cstddef>
#include <vector>

class TBuffer {
public:
    explicit TBuffer(int size = 1514) { SetBufSize(size); }
    int BufSize() const { return static_cast<int>(buf_.size()); }
    // Keeps the bytes written so far that still fit; a size of 0 or less means 1514.
    void SetBufSize(int size);
    int WrCount() const { return wr_; }
    int RdCount() const { return rd_; }
    // Copies as much as fits and returns that count (0 when full).
    int Write(const void* data, int len);
    // The unread part: its start, and its length in len (0 when empty).
    const char* Peek(int& len) const;
    // Takes len bytes (at most the unread ones); everything taken resets both counts.
    void Remove(int len);

private:
    std::vector<char> buf_;
    int wr_ = 0;
    int rd_ = 0;
};
