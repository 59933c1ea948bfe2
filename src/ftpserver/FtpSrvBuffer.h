// The block a transfer reads and writes through. It is made when a transfer starts
// and freed when the transfer ends, so an idle client holds none; when the memory
// cannot be had the transfer is refused, and the server goes on.
#pragma once
#include <cstddef>

// Where transfer blocks come from: the default takes them from the heap. Tests put
// their own in place to make an allocation fail.
class TFtpBlockSource {
public:
    virtual ~TFtpBlockSource() = default;
    // A block of size bytes, or nullptr when there is no memory for it.
    virtual char* Take(size_t size);
    virtual void Give(char* block, size_t size);
};

// The source in force (the default one unless a test set its own).
TFtpBlockSource& FtpBlockSource();
// Sets the source (nullptr: the default); returns the previous one.
TFtpBlockSource* SetFtpBlockSource(TFtpBlockSource* source);

class TFtpTransferBuffer {
public:
    TFtpTransferBuffer() = default;
    TFtpTransferBuffer(const TFtpTransferBuffer&) = delete;
    TFtpTransferBuffer& operator=(const TFtpTransferBuffer&) = delete;
    ~TFtpTransferBuffer() { Release(); }

    // A block of size bytes (a held block of that size is kept); false, holding
    // nothing, when the memory cannot be had. Never throws.
    bool Allocate(int size);
    // A block of size bytes holding the held block's first bytes; false, keeping the
    // held block, when the memory cannot be had. Never throws.
    bool Grow(int size);
    void Release();
    // Exchanges the blocks of the two buffers.
    void Swap(TFtpTransferBuffer& other) noexcept;
    // Bytes held by all transfer buffers of the process.
    static long long HeldTotal();
    char* Data() const { return block_; }
    int Size() const { return static_cast<int>(size_); }
    bool Held() const { return block_ != nullptr; }

private:
    char* block_ = nullptr;
    size_t size_ = 0;
    TFtpBlockSource* source_ = nullptr;  // the one that gave the block
};
