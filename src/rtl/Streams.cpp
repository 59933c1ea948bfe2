/*
 * Implements the stream classes. TStream builds size queries, whole-buffer transfers, copying and
 * short strings on the Read, Write and Seek that each subclass defines. TCustomMemoryStream reads
 * from a block set through SetPointer. TMemoryStream adds a growable block from malloc with an
 * explicit capacity. THandleStream passes calls to the Files.h handle functions, and TFileStream
 * opens its handle in the constructor and closes it in the destructor.
 */
#include "rtl/Streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

void TStream::SetSize(int64_t) {
    throw EStreamError("Stream size cannot be changed");
}

// Seeks to the end to learn the size, then restores the saved position; memory streams override
// this with their stored size.
int64_t TStream::Size() {
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A zero-byte request never calls Read, so it succeeds on any stream; any short transfer
    // raises.
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 means the whole source: its position is reset to 0 first, so bytes already
    // consumed are copied again.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t blockSize = 64 * 1024;
    // The buffer is at most 64 KiB however large the copy. A 100 KiB copy moves one 64 KiB block
    // and then 36 KiB.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, blockSize)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min(left, blockSize);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

std::string TStream::ReadShortString() {
    uint8_t len = ReadValue<uint8_t>();
    std::string s(len, '\0');
    ReadBuffer(s.data(), len);
    return s;
}

void TStream::WriteShortString(const std::string& s) {
    // Strings longer than 255 bytes are cut to their first 255, because the length must fit in one
    // byte.
    uint8_t len = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
    WriteValue(len);
    WriteBuffer(s.data(), len);
}

// ---- memory streams --------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
    // The position can be negative or past the end after Seek; both cases read nothing and leave
    // the block untouched.
    if (pos_ < 0 || count <= 0) return 0;
    int64_t n = std::min(count, size_ - pos_);
    if (n <= 0) return 0;
    std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

// Any position is stored without a range check; Read and Write deal with positions outside the
// block.
int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning: pos_ = offset; break;
        case soCurrent: pos_ += offset; break;
        case soEnd: pos_ = size_ + offset; break;
    }
    return pos_;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
    if (size_) stream.WriteBuffer(data_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

TMemoryStream::~TMemoryStream() {
    std::free(data_);
}

void TMemoryStream::SetCapacity(int64_t capacity) {
    if (capacity == capacity_) return;
    if (capacity == 0) {
        std::free(data_);
        data_ = nullptr;
    } else {
        // Negative capacities and capacities above SIZE_MAX / 2 are refused before the value is
        // converted to size_t for realloc.
        if (capacity < 0 || static_cast<uint64_t>(capacity) > SIZE_MAX / 2) throw EOutOfMemory("Out of memory");
        // realloc keeps the existing bytes. On failure data_ and capacity_ stay as they were, so
        // the exception leaves the stream usable.
        void* p = std::realloc(data_, static_cast<size_t>(capacity));
        if (!p) throw EOutOfMemory("Out of memory while expanding memory stream");
        data_ = static_cast<uint8_t*>(p);
    }
    capacity_ = capacity;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError("Invalid stream size");
    int64_t old = size_;
    if (newSize > capacity_) {
        // Grow in 8 KiB steps, and at least by a quarter, to keep appends cheap.
        int64_t cap = std::max<int64_t>(newSize, capacity_ + capacity_ / 4);
        // Rounds up to a multiple of 8192. From capacity 8192, a size of 8193 asks for max(8193,
        // 10240) = 10240, which rounds to 16384.
        cap = (cap + 0x1FFF) & ~int64_t(0x1FFF);
        SetCapacity(cap);
    } else if (newSize == 0) {
        SetCapacity(0);
    }
    size_ = newSize;
    // Newly exposed bytes are zeroed, so growing the size never shows leftover heap contents.
    if (newSize > old) std::memset(data_ + old, 0, static_cast<size_t>(newSize - old));
    if (pos_ > newSize) pos_ = newSize;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (pos_ < 0 || count <= 0) return 0;
    int64_t end = pos_ + count;
    // A write past the end, including one after seeking beyond it, grows the size first; SetSize
    // zeroes the gap between the old end and pos_.
    if (end > size_) {
        int64_t keep = pos_;
        SetSize(end);
        pos_ = keep;
    }
    std::memcpy(data_ + pos_, buffer, static_cast<size_t>(count));
    pos_ = end;
    return count;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    size_ = 0;
    pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    // Loads the whole source from its start, whatever its current position, and leaves this stream
    // at position 0.
    stream.SetPosition(0);
    int64_t n = stream.Size();
    SetSize(n);
    if (n) stream.ReadBuffer(data_, n);
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

// ---- handle and file streams -------------------------------------------------

int64_t THandleStream::Read(void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // FileRead takes an int count, so transfers go in chunks of at most 1 GiB. A zero or
        // negative result ends the loop, and the bytes moved so far are returned.
        int chunk = static_cast<int>(std::min<int64_t>(count - done, 1 << 30));
        int n = FileRead(handle_, p + done, chunk);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        int chunk = static_cast<int>(std::min<int64_t>(count - done, 1 << 30));
        int n = FileWrite(handle_, p + done, chunk);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    return FileSeek(handle_, offset, origin);
}

void THandleStream::SetSize(int64_t newSize) {
    int64_t pos = Position();
    // Seeks to the new size and truncates there. The old position is restored only if it still
    // lies inside the file; otherwise it stays at the new end.
    if (FileSeek(handle_, newSize, soBeginning) != newSize || !FileTruncate(handle_)) RaiseLastOSError();
    if (pos < newSize) SetPosition(pos);
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : THandleStream(INVALID_FILE_HANDLE), fileName_(fileName) {
    // Only a mode equal to fmCreate creates the file; every other value, including fmCreate
    // combined with other bits, goes to FileOpen.
    if (mode == fmCreate) {
        handle_ = FileCreate(fileName);
        if (handle_ == INVALID_FILE_HANDLE)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, LastOSErrorText()));
    } else {
        handle_ = FileOpen(fileName, mode);
        if (handle_ == INVALID_FILE_HANDLE)
            throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName, LastOSErrorText()));
    }
}

TFileStream::~TFileStream() {
    if (handle_ != INVALID_FILE_HANDLE) FileClose(handle_);
}
