// Item bytes in the data work file: appending (plain or as coded blocks) and reading
// back with every length, offset and block checked.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "codec/BlockCodec.h"
#include "dav/DAV.h"
#include "rtl/LittleEndian.h"

namespace {
constexpr int kBlockOut = kCodecBlockSize + 16;  // a coded block with its length, or an item read back

// Asks for the first kilobyte of bytes from memory.
inline void PrefetchLines(const uint8_t* bytes, int64_t size) {
#if defined(__GNUC__) || defined(__clang__)
    // Rounds the start down to a 64-byte line and stops 1024 bytes past the unrounded start, or at
    // the item's end when that comes sooner.
    const uintptr_t first = reinterpret_cast<uintptr_t>(bytes) & ~uintptr_t(63);
    const uintptr_t last = reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(std::min<int64_t>(size, 1024));
    for (uintptr_t line = first; line < last; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
#else
    (void)bytes;
    (void)size;
#endif
}
}  // namespace

// Appends the stream's bytes at dataSize_ and returns how many bytes went to the file, which is
// the stored size. With compress, the input is cut into kCodecBlockSize pieces, and each is stored
// as a 16-bit little-endian length followed by its coded bytes. A failure after the first write
// truncates the file back to offset when the seek there succeeds.
int64_t TDavStore::AppendItem(TMemoryStream& stream, bool compress) {
    ForgetReadAhead();
    const int64_t offset = dataSize_;
    const int64_t n = stream.Size();
    const auto* src = static_cast<const uint8_t*>(stream.Memory());
    // TIndex keeps Offset and Size in int32 fields, so the item's end must stay at or below
    // INT32_MAX.
    auto tooLarge = [&](int64_t more) { return offset + more > INT32_MAX; };
    auto undo = [&] {
        if (data_->Seek(offset, soBeginning) == offset) data_->Truncate();
    };
    if (data_->Seek(offset, soBeginning) != offset)
        RaiseFileError(-DavPlatform().LastError(), davmsg::kNotValid, fileName_);
    int64_t written = 0;
    if (!compress) {
        if (tooLarge(n)) throw EDavIndexError(DavFmt(davmsg::kTooLarge, fileName_));
        if (!data_->WriteAll(src, n)) {
            // The error code is read before undo, whose seek and truncate could replace it.
            const int err = DavPlatform().LastError();
            undo();
            RaiseFileError(-err, davmsg::kNotValid, fileName_);
        }
        return n;
    }
    NeedCodecBuffers();
    uint8_t* out = codecIn_.data();
    // For n of two and a half blocks there are three pieces, two full and one half; n = 0 writes
    // nothing and returns 0.
    for (int64_t pos = 0; pos < n; pos += kCodecBlockSize) {
        const int len = static_cast<int>(std::min<int64_t>(kCodecBlockSize, n - pos));
        // Coded bytes start at out + 2, leaving the first two bytes for the length written next.
        const int blockLen = CompressBlock(src + pos, len, out + 2, codecTable_.data());
        WriteLE16(out, static_cast<uint16_t>(blockLen));
        // Checked before the write, so nothing past the limit reaches the file.
        if (tooLarge(written + 2 + blockLen)) {
            undo();
            throw EDavIndexError(DavFmt(davmsg::kTooLarge, fileName_));
        }
        if (!data_->WriteAll(out, 2 + blockLen)) {
            const int err = DavPlatform().LastError();
            undo();
            RaiseFileError(-err, davmsg::kNotValid, fileName_);
        }
        written += 2 + blockLen;
    }
    return written;
}

// Fills stream from position 0. A plain item is copied from a mapped view when View gives one,
// otherwise from the read-ahead window or a direct read. A coded item is read in windows, and each
// length-prefixed block is expanded and appended. The stream grows to at least size but is not
// shrunk.
void TDavStore::ReadItem(const TIndex& entry, TMemoryStream& stream) {
    const int64_t offset = entry.Offset, size = entry.Size;
    // Negative values and ends beyond dataSize_ are rejected before any read.
    if (offset < 0 || size < 0 || offset + size > dataSize_) throw EDavIndexError(NotValid());
    stream.SetPosition(0);
    if ((entry.Flags & TIndex::kCompressed) == 0) {
        const uint8_t* bytes = data_->View(offset, size, dataSize_);
        if (bytes) PrefetchLines(bytes, size);  // all lines at once, not one after another in the copy
        if (stream.Size() < size) stream.SetSize(size);
        if (bytes)
            std::memcpy(stream.Memory(), bytes, static_cast<size_t>(size));
        else if (!ReadAhead(offset, size, stream.Memory()) && !data_->ReadAllAt(offset, stream.Memory(), size))
            throw EDavIndexError(NotValid());
        stream.SetPosition(0);
        return;
    }
    NeedCodecBuffers();
    // The stored blocks come in with one read; a large item in reads of a few
    // blocks' worth, each ending at a block boundary.
    constexpr int64_t kWindow = 1 << 20;
    const int64_t end = offset + size;
    int64_t at = offset, produced = 0;
    while (at < end) {
        // want never passes end, so each window ends at the item's end or 1 MiB on.
        const int64_t want = std::min(end - at, kWindow);
        if (static_cast<int64_t>(codecStored_.size()) < want) codecStored_.resize(static_cast<size_t>(want));
        if (!data_->ReadAllAt(at, codecStored_.data(), want)) throw EDavIndexError(NotValid());
        int64_t k = 0;  // blocks wholly inside the window
        while (k < want) {
            // A block whose length or body is cut by the window's end is left for the next window,
            // which starts at k and reads those bytes again.
            if (want - k < 2) break;
            const int len = ReadLE16(codecStored_.data() + k);
            // A length running past the item's end cannot be completed by another window, so it
            // counts as damage rather than a cut block.
            if (len > kCodecBlockSize + 1 || len > end - (at + k + 2)) throw EDavIndexError(NotValid());
            if (len > want - k - 2) break;
            const int got = ExpandBlock(codecStored_.data() + k + 2, len, codecOut_.data(), kCodecBlockSize);
            if (got < 0) throw EDavIndexError(NotValid());
            produced += got;
            if (produced > INT32_MAX) throw EDavIndexError(NotValid());  // cap on total expansion
            stream.WriteBuffer(codecOut_.data(), got);
            k += 2 + len;
        }
        if (k == 0) throw EDavIndexError(NotValid());  // not reached: a window holds a whole block
        at += k;
    }
    stream.SetPosition(0);
}

// Serves small plain items from a copy of up to 64 KiB starting at the first offset it did not
// cover, so neighbouring items need no read of their own. It returns false for items over 16 KiB,
// near the end of the data when the copy cannot hold the item, or on a read error.
bool TDavStore::ReadAhead(int64_t offset, int64_t size, void* out) {
    constexpr int64_t kWindow = 65536;
    if (size > kWindow / 4) return false;  // a large item is read on its own
    if (aheadAt_ < 0 || offset < aheadAt_ || offset + size > aheadAt_ + int64_t(ahead_.size())) {
        const int64_t len = std::min(kWindow, dataSize_ - offset);
        if (len < size) return false;
        ahead_.resize(size_t(len));
        // Marked empty before the read, so a failed read leaves no window over half-filled bytes.
        aheadAt_ = -1;
        if (!data_->ReadAllAt(offset, ahead_.data(), len)) return false;
        aheadAt_ = offset;
    }
    std::memcpy(out, ahead_.data() + (offset - aheadAt_), size_t(size));
    return true;
}

// Translates ReadItem's failures into the store's errors. Store errors pass through unchanged,
// running out of memory becomes EDavNoCompress, and any other standard exception becomes an index
// error.
void TDavStore::FetchItem(const TIndex& entry, TMemoryStream& stream) {
    try {
        ReadItem(entry, stream);
    } catch (const EDavError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EDavNoCompress(davmsg::kNoCompress);
    } catch (const EOutOfMemory&) {
        throw EDavNoCompress(davmsg::kNoCompress);
    } catch (const std::exception&) {
        throw EDavIndexError(NotValid());
    }
}

// A non-empty codecTable_ marks that all three buffers exist. It is sized last, and the others are
// cleared when any allocation fails, so the next call tries all three again.
void TDavStore::NeedCodecBuffers() {
    if (!codecTable_.empty()) return;
    try {
        codecIn_.resize(kBlockOut);
        codecOut_.resize(kCodecBlockSize);
        codecTable_.resize(kCodecHashEntries);
    } catch (const std::bad_alloc&) {
        codecIn_.clear();
        codecOut_.clear();
        throw EDavNoCompress(davmsg::kNoCompress);
    }
}
