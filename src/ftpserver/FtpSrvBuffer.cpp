#include "ftpserver/FtpSrvBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// The default source keeps a few blocks given back for the next taker of the same
// size: a download that waits for its client gives its block back at every wait and
// takes one again when it goes on, which would otherwise map fresh pages each time.
class TSpareBlockSource : public TFtpBlockSource {
public:
    ~TSpareBlockSource() override {
        for (const Spare& s : spares_)
            TFtpBlockSource::Give(s.block, s.size);
    }
    char* Take(size_t size) override {
        for (size_t i = 0; i < count_; ++i)
            if (spares_[i].size == size) {
                char* block = spares_[i].block;
                spares_[i] = spares_[--count_];
                return block;
            }
        return TFtpBlockSource::Take(size);
    }
    void Give(char* block, size_t size) override {
        if (count_ == kSpares) {
            TFtpBlockSource::Give(spares_[0].block, spares_[0].size);
            spares_[0] = spares_[--count_];
        }
        spares_[count_++] = {block, size};
    }

private:
    struct Spare {
        char* block;
        size_t size;
    };
    static constexpr size_t kSpares = 4;
    Spare spares_[kSpares] = {};
    size_t count_ = 0;
};

TSpareBlockSource gDefaultSource;
TFtpBlockSource* gSource = nullptr;
std::atomic<long long> gHeld{0};
// Transfers run on threads of their own: blocks are taken and given back under one lock.
std::mutex gSourceLock;

char* TakeFrom(TFtpBlockSource& source, size_t size) {
    try {
        std::lock_guard<std::mutex> hold(gSourceLock);
        return source.Take(size);
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

// Blocks come from the system's pages, not the heap: a block given back returns its
// memory at once, where the heap would keep what many transfers took at the same time.
char* TFtpBlockSource::Take(size_t size) {
#ifdef _WIN32
    return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    return new (std::nothrow) char[size];
#endif
}
void TFtpBlockSource::Give(char* block, size_t) {
#ifdef _WIN32
    VirtualFree(block, 0, MEM_RELEASE);
#else
    delete[] block;
#endif
}

TFtpBlockSource& FtpBlockSource() {
    std::lock_guard<std::mutex> hold(gSourceLock);
    return gSource ? *gSource : gDefaultSource;
}

TFtpBlockSource* SetFtpBlockSource(TFtpBlockSource* source) {
    std::lock_guard<std::mutex> hold(gSourceLock);
    TFtpBlockSource* old = gSource;
    gSource = source;
    return old;
}

bool TFtpTransferBuffer::Allocate(int size) {
    if (size <= 0) size = 1;
    if (block_ && size_ == static_cast<size_t>(size)) return true;
    Release();
    TFtpBlockSource& source = FtpBlockSource();
    block_ = TakeFrom(source, static_cast<size_t>(size));
    if (!block_) return false;
    size_ = static_cast<size_t>(size);
    source_ = &source;
    gHeld += static_cast<long long>(size_);
    return true;
}

bool TFtpTransferBuffer::Grow(int size) {
    if (!block_) return Allocate(size);
    if (size <= 0 || static_cast<size_t>(size) == size_) return true;
    TFtpBlockSource& source = FtpBlockSource();
    char* bigger = TakeFrom(source, static_cast<size_t>(size));
    if (!bigger) return false;
    std::memcpy(bigger, block_, std::min(size_, static_cast<size_t>(size)));
    Release();
    block_ = bigger;
    size_ = static_cast<size_t>(size);
    source_ = &source;
    gHeld += static_cast<long long>(size_);
    return true;
}

void TFtpTransferBuffer::Swap(TFtpTransferBuffer& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(size_, other.size_);
    std::swap(source_, other.source_);
}

long long TFtpTransferBuffer::HeldTotal() {
    return gHeld;
}

void TFtpTransferBuffer::Release() {
    if (block_) {
        {
            std::lock_guard<std::mutex> hold(gSourceLock);
            source_->Give(block_, size_);
        }
        gHeld -= static_cast<long long>(size_);
    }
    block_ = nullptr;
    size_ = 0;
    source_ = nullptr;
}
