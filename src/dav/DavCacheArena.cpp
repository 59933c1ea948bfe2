/*
 * Hands out blocks for cache entries from large chunks, sorted into size classes so that a
 * released block serves a later request of its class. Blocks are carved by bumping next_ through
 * the current chunk. Released blocks go onto per-class free lists threaded through their own first
 * bytes, with the nonEmpty_ bits marking which lists hold any. The room tag is a class size, or
 * the requested size with kHeapBit for heap blocks, and Release needs it back.
 */
#include "dav/DavCacheArena.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

// Fine classes step by kGranule, and above that each power-of-two range splits into eight. A size
// of 600 on this path gives width 10, half 512, step 64 and class 32+0+2-1 = 33, and ClassSize(33)
// is 512+2*64 = 640.
size_t TCacheArena::ClassOf(size_t size) {
    if (size <= kFineLimit) return size == 0 ? 0 : (size + kGranule - 1) / kGranule - 1;
    const int width = std::bit_width(size - 1);  // 2^(width-1) < size <= 2^width
    const size_t half = size_t(1) << (width - 1);
    const size_t step = half / 8;
    return 32 + static_cast<size_t>(width - 10) * 8 + (size - half + step - 1) / step - 1;
}

size_t TCacheArena::ClassSize(size_t c) {
    if (c < 32) return (c + 1) * kGranule;
    const size_t k = c - 32;
    const size_t half = size_t(1) << (9 + k / 8);
    return half + (k % 8 + 1) * (half / 8);
}

char* TCacheArena::Pop(size_t c) {
    char* block = free_[c];
    if (!block) return nullptr;
    // The next pointer is kept in the block's first bytes; memcpy needs no alignment.
    std::memcpy(&free_[c], block, sizeof(char*));
    if (!free_[c]) nonEmpty_[c / 64] &= ~(uint64_t(1) << (c % 64));
    return block;
}

void TCacheArena::Push(size_t c, char* block) {
    std::memcpy(block, &free_[c], sizeof(char*));
    free_[c] = block;
    nonEmpty_[c / 64] |= uint64_t(1) << (c % 64);
}

size_t TCacheArena::LargerFree(size_t c) const {
    for (size_t from = c + 1; from < kClasses; from = (from / 64 + 1) * 64) {
        const uint64_t bits = nonEmpty_[from / 64] >> (from % 64);
        if (bits) return from + static_cast<size_t>(std::countr_zero(bits));
    }
    return kClasses;
}

char* TCacheArena::Carve(size_t bytes) {
    if (left_ < bytes) return nullptr;
    char* block = next_;
    next_ += bytes;
    left_ -= bytes;
    return block;
}

// Cuts the old chunk's tail into the largest class blocks that fit before the chunk is replaced;
// less than a granule is left unused.
void TCacheArena::KeepTail() {
    while (left_ >= kGranule) {
        size_t c = std::min(ClassOf(left_), kClasses - 1);
        if (ClassSize(c) > left_) --c;
        Push(c, Carve(ClassSize(c)));
    }
    next_ = nullptr;
    left_ = 0;
}

bool TCacheArena::NewChunk(size_t least) {
    const size_t size = std::max(chunkSize_, least);
    char* chunk = new (std::nothrow) char[size];
    if (!chunk) return false;
    try {
        chunks_.emplace_back(chunk);
    } catch (const std::bad_alloc&) {
        delete[] chunk;
        return false;
    }
    KeepTail();
    next_ = chunk;
    left_ = size;
    chunkBytes_ += size;
    chunkSize_ = std::min(chunkSize_ * 2, std::max(kFirstChunk, std::min(kMaxChunk, limit_)));
    return true;
}

char* TCacheArena::Allocate(size_t size, uint32_t& room) {
    if (size <= kLargestClass) {
        const size_t c = ClassOf(size);
        const size_t bytes = ClassSize(c);
        char* block = Pop(c);
        if (!block) block = Carve(bytes);
        // New chunks are taken only while chunk bytes stay under 1.25 times the limit. Past that a
        // larger free class is borrowed, and room records its size.
        if (!block && chunkBytes_ < limit_ + limit_ / 4 && NewChunk(bytes)) block = Carve(bytes);
        if (block) {
            room = static_cast<uint32_t>(bytes);
            return block;
        }
        if (const size_t larger = LargerFree(c); larger < kClasses) {
            room = static_cast<uint32_t>(ClassSize(larger));
            return Pop(larger);
        }
    }
    char* block = new (std::nothrow) char[std::max<size_t>(size, 1)];
    room = static_cast<uint32_t>(size) | kHeapBit;
    return block;
}

void TCacheArena::Release(char* block, uint32_t room) {
    if (!block) return;
    if (room & kHeapBit)
        delete[] block;
    else
        Push(ClassOf(room), block);
}

void TCacheArena::Clear() {
    chunks_.clear();
    next_ = nullptr;
    left_ = 0;
    chunkSize_ = kFirstChunk;
    chunkBytes_ = 0;
    free_.fill(nullptr);
    nonEmpty_[0] = nonEmpty_[1] = 0;
}

void TCacheArena::SetLimit(size_t bytes) {
    limit_ = bytes;
}
