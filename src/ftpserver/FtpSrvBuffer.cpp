#include "ftpserver/FtpSrvBuffer.h"

#include <new>

namespace {
TFtpBlockSource gDefaultSource;
TFtpBlockSource* gSource = nullptr;
}  // namespace

char* TFtpBlockSource::Take(size_t size) {
    return new (std::nothrow) char[size];
}
void TFtpBlockSource::Give(char* block, size_t) {
    delete[] block;
}

TFtpBlockSource& FtpBlockSource() {
    return gSource ? *gSource : gDefaultSource;
}

TFtpBlockSource* SetFtpBlockSource(TFtpBlockSource* source) {
    TFtpBlockSource* old = gSource;
    gSource = source;
    return old;
}

bool TFtpTransferBuffer::Allocate(int size) {
    if (size <= 0) size = 1;
    if (block_ && size_ == static_cast<size_t>(size)) return true;
    Release();
    TFtpBlockSource& source = FtpBlockSource();
    try {
        block_ = source.Take(static_cast<size_t>(size));
    } catch (...) {
        block_ = nullptr;
    }
    if (!block_) return false;
    size_ = static_cast<size_t>(size);
    source_ = &source;
    return true;
}

void TFtpTransferBuffer::Release() {
    if (block_) source_->Give(block_, size_);
    block_ = nullptr;
    size_ = 0;
    source_ = nullptr;
}
