/*
 * A fixed-size byte block written at the back and read from the front: Write appends after wr_,
 * while Peek and Remove consume from rd_.
 */
#include "socket/SockBuf.h"

#include <cstring>

void TBuffer::SetBufSize(int size) {
    if (size <= 0) size = 1514;
    buf_.resize(static_cast<size_t>(size));
    if (wr_ > size) wr_ = size;
    if (rd_ > wr_) rd_ = wr_;
}

int TBuffer::Write(const void* data, int len) {
    int room = BufSize() - wr_;
    if (len > room) len = room;
    if (len <= 0) return 0;
    std::memcpy(buf_.data() + wr_, data, static_cast<size_t>(len));
    wr_ += len;
    return len;
}

const char* TBuffer::Peek(int& len) const {
    len = wr_ - rd_;
    return buf_.data() + rd_;
}

void TBuffer::Remove(int len) {
    int unread = wr_ - rd_;
    if (len > unread) len = unread;
    if (len > 0) rd_ += len;
    // Rewinding once everything is read lets later Writes reuse the whole block, and no bytes are
    // moved.
    if (rd_ >= wr_) rd_ = wr_ = 0;
}
