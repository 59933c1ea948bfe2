// Memory for the item cache's blocks. Blocks up to kLargestClass bytes are carved
// from chunks by size class, so that an add seldom calls the heap and the cached
// bytes lie together instead of between the store's own small allocations (its
// keys and entries, which a search walks). A released block waits in its class
// for the next block of that size. Larger blocks come from the heap one by one.
// Nothing here raises: Allocate answers nullptr when memory is short.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TCacheArena {
public:
    TCacheArena() = default;
    TCacheArena(const TCacheArena&) = delete;
    TCacheArena& operator=(const TCacheArena&) = delete;
    ~TCacheArena() { Clear(); }

    // A block of at least size bytes (below 2 GiB); room receives a tag for it
    // (its usable size, or a heap block's size with kHeapBit), which is what
    // Release must be given back.
    char* Allocate(size_t size, uint32_t& room);
    void Release(char* block, uint32_t room);
    // Frees all chunks. Blocks handed out before must not be used or released after.
    void Clear();
    // Chunks stay at most this large, and they hold a quarter more in total (room
    // for class rounding and keys). Beyond that a block no chunk can give comes
    // from a larger class's list or else from the heap, so that item sizes which
    // change over time cannot pile up chunks full of unused blocks.
    void SetLimit(size_t bytes);
    // Bytes held in chunks.
    size_t ChunkBytes() const { return chunkBytes_; }

    static constexpr size_t kLargestClass = 16384;
    static constexpr uint32_t kHeapBit = 0x80000000u;

private:
    static constexpr size_t kGranule = 16;          // class sizes step by this up to kFineLimit,
    static constexpr size_t kFineLimit = 512;       // then by an eighth of each power of two
    static constexpr size_t kClasses = 32 + 5 * 8;  // 16..512, then 576..16384
    static constexpr size_t kFirstChunk = 4096;
    static constexpr size_t kMaxChunk = size_t(1) << 20;
    static size_t ClassOf(size_t size);  // the smallest class that holds size bytes
    static size_t ClassSize(size_t c);
    char* Pop(size_t c);
    void Push(size_t c, char* block);
    size_t LargerFree(size_t c) const;  // a non-empty class above c, or kClasses
    char* Carve(size_t bytes);          // nullptr when the current chunk is too short
    bool NewChunk(size_t least);        // a chunk of at least least bytes; false when memory is short
    void KeepTail();                    // files what is left of the current chunk under a class

    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t chunkSize_ = kFirstChunk;
    size_t chunkBytes_ = 0;  // held in chunks
    size_t limit_ = 65536;
    std::array<char*, kClasses> free_{};  // per class, linked through the blocks' first bytes
    uint64_t nonEmpty_[2] = {0, 0};       // classes whose list holds a block
};
