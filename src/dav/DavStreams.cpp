/*
 * TDavFile wraps one platform handle, keeps the file position when it is known, and can serve
 * reads from a read-only map of the file; every file call goes through DavPlatform(), so a test
 * implementation sees all of them. TBFStream sits on a TDavFile and reads or writes NUL-terminated
 * keys and little-endian 32-bit integers through one byte buffer. For reading it uses pos_ and
 * valid_; for writing it uses pos_ alone as the fill level. TTempBFStream writes that format into
 * a new temporary file in the target's folder and, on Commit, replaces the target with it.
 */
#include "dav/DavStreams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dav/DavErrors.h"
#include "dav/DavLists.h"
#include "rtl/LittleEndian.h"
#include "rtl/Strings.h"

// Consulted by MakeTempFileName only when no folder is passed; the name is expanded before use.
std::string DavTempFolder;
int64_t DavMapLeast = 0;

namespace {
// A 32-bit process maps at most this much of a file: its address space is shared
// with the host program.
constexpr int64_t kMapMost = sizeof(void*) < 8 ? int64_t(256) << 20 : INT64_MAX;
}  // namespace

bool TDavFile::Open(const std::string& name, bool write, bool exclusive) {
    // Any previous handle and map are closed first; name_ is recorded even when the open fails.
    Close();
    handle_ = DavPlatform().Open(name, write, exclusive);
    name_ = name;
    pos_ = 0;
    return IsOpen();
}

bool TDavFile::Create(const std::string& name) {
    Close();
    handle_ = DavPlatform().Create(name);
    name_ = name;
    pos_ = 0;
    return IsOpen();
}

namespace {

// Moves count bytes through op(p, chunk), which returns how many it moved; each
// call asks for at most 1 GiB so the platform's int-sized calls fit.
template <class Byte, class Op>
bool EveryChunk(Byte* p, int64_t count, Op op) {
    while (count > 0) {
        // Example: 3 GiB moves in three calls of 1 GiB. A zero or negative return, such as end of
        // file, stops with false, so a read past the end fails as a whole.
        const int chunk = static_cast<int>(std::min<int64_t>(count, 1 << 30));
        const int n = op(p, chunk);
        if (n <= 0) return false;
        p += n;
        count -= n;
    }
    return true;
}

}  // namespace

bool TDavFile::ReadAll(void* buffer, int64_t count) {
    return EveryChunk(static_cast<uint8_t*>(buffer), count, [this](uint8_t* p, int chunk) {
        const int n = DavPlatform().Read(handle_, p, chunk);
        // Moved keeps pos_ in step with the handle after each chunk.
        Moved(n);
        return n;
    });
}

bool TDavFile::ReadAllAt(int64_t offset, void* buffer, int64_t count) {
    // ReadAt leaves the position unspecified, so the cached position is dropped first; the next
    // Seek then really goes to the platform.
    pos_ = -1;
    return EveryChunk(static_cast<uint8_t*>(buffer), count, [&](uint8_t* p, int chunk) {
        const int n = DavPlatform().ReadAt(handle_, offset, p, chunk);
        if (n > 0) offset += n;
        return n;
    });
}

bool TDavFile::WriteAll(const void* buffer, int64_t count) {
    return EveryChunk(static_cast<const uint8_t*>(buffer), count, [this](const uint8_t* p, int chunk) {
        const int n = DavPlatform().Write(handle_, p, chunk);
        Moved(n);
        return n;
    });
}

void TDavFile::Moved(int n) {
    if (n <= 0)
        pos_ = -1;
    else if (pos_ >= 0)
        pos_ += n;
}

const uint8_t* TDavFile::View(int64_t offset, int64_t count, int64_t fileSize) {
    if (offset < 0 || count < 0) return nullptr;
    // A request inside the present map is served without any platform call.
    if (offset + count <= viewSize_) return view_ + offset;
    // There is no new try for files under DavMapLeast, or until the file has grown by more than a
    // quarter since the last try; a first try needs just one byte. Example: after a try at 1000
    // bytes, the next needs fileSize 1251 or more.
    if (fileSize < DavMapLeast || fileSize - mappedAt_ < mappedAt_ / 4 + 1 || !IsOpen()) return nullptr;
    Unmap();
    // mappedAt_ is recorded before mapping, so a failed map is not retried on every call.
    mappedAt_ = fileSize;
    // In a 32-bit process only the first 256 MiB is mapped; bytes beyond it get nullptr and must
    // be read with ReadAllAt.
    const int64_t size = std::min(fileSize, kMapMost);
    view_ = static_cast<const uint8_t*>(DavPlatform().MapRead(handle_, size));
    if (view_) viewSize_ = size;
    return offset + count <= viewSize_ ? view_ + offset : nullptr;
}

void TDavFile::Unmap() {
    if (view_) DavPlatform().Unmap(view_, viewSize_);
    view_ = nullptr;
    viewSize_ = 0;
}

int TDavFile::ReadSome(void* buffer, int count) {
    const int n = DavPlatform().Read(handle_, buffer, count);
    // A failed read forgets the position; a zero read at the end keeps it.
    pos_ = (n >= 0 && pos_ >= 0) ? pos_ + n : -1;
    return n;
}

int64_t TDavFile::Seek(int64_t offset, TSeekOrigin origin) {
    // A seek from the start to the known position is answered from pos_ without a platform call.
    if (origin == soBeginning && offset == pos_ && pos_ >= 0) return pos_;
    pos_ = DavPlatform().Seek(handle_, offset, origin);
    return pos_;
}
int64_t TDavFile::Size() {
    return DavPlatform().Size(handle_);
}
bool TDavFile::Truncate() {
    Unmap();
    // Resetting mappedAt_ lets View map the shortened file again at once.
    mappedAt_ = 0;
    return DavPlatform().Truncate(handle_);
}
bool TDavFile::Flush() {
    return DavPlatform().Flush(handle_);
}

void TDavFile::Close() {
    Unmap();
    mappedAt_ = 0;
    if (IsOpen()) DavPlatform().Close(handle_);
    handle_ = INVALID_FILE_HANDLE;
    pos_ = -1;
}

TBFStream::TBFStream(const std::string& name) : file_(std::make_unique<TDavFile>()) {
    // On failure IsOpen reports false and the buffer stays empty.
    if (!file_->Open(name, false, false)) return;
    const int64_t size = file_->Size();
    // A negative size, from a failed size query, asks for the smallest buffer.
    AllocWorkBuffer(buffer_, size < 0 ? 0 : size);
}

TBFStream::TBFStream(std::unique_ptr<TDavFile> file, int bufferSize) : file_(std::move(file)) {
    buffer_.resize(static_cast<size_t>(bufferSize));
}

bool TBFStream::Fill() {
    if (eof_) return false;
    // Compaction: the valid_ - pos_ unread bytes move to the front, then one ReadSome fills the
    // free tail.
    std::memmove(buffer_.data(), buffer_.data() + pos_, valid_ - pos_);
    valid_ -= pos_;
    pos_ = 0;
    const size_t room = buffer_.size() - valid_;
    // A buffer full of unread bytes gives false without marking the end.
    if (room == 0) return false;
    const int n = file_->ReadSome(buffer_.data() + valid_, static_cast<int>(room));
    // A zero read and a failed read both end the stream for good, because eof_ is never cleared.
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    valid_ += static_cast<size_t>(n);
    return true;
}

bool TBFStream::ReadKey(std::string& key) {
    std::string out;
    for (;;) {
        const uint8_t* start = buffer_.data() + pos_;
        const void* nul = std::memchr(start, 0, valid_ - pos_);
        const size_t take = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : valid_ - pos_;
        // Bytes past kMaxKeyLength are consumed but dropped, so the next read still starts after
        // this key's NUL.
        if (out.size() < kMaxKeyLength)
            out.append(reinterpret_cast<const char*>(start), std::min(take, kMaxKeyLength - out.size()));
        if (nul) {
            pos_ += take + 1;
            key = std::move(out);
            return true;
        }
        pos_ = valid_;  // a key longer than the buffer is consumed piece by piece
        // If the data ends before a NUL, the result is false, key keeps its old value, and the
        // partial key is lost.
        if (!Fill()) return false;
    }
}

bool TBFStream::ReadInt(int32_t& value) {
    // One Fill is enough: it keeps the bytes left over and tops up behind them. Fewer than four
    // bytes after it means the data ended mid-integer.
    if (valid_ - pos_ < 4) Fill();
    if (valid_ - pos_ < 4) return false;
    value = static_cast<int32_t>(ReadLE32(buffer_.data() + pos_));
    pos_ += 4;
    return true;
}

bool TBFStream::FlushBuffer() {
    if (pos_ == 0) return true;
    const bool ok = file_->WriteAll(buffer_.data(), static_cast<int64_t>(pos_));
    // The buffer is emptied even when the write failed, so those bytes are never written again.
    pos_ = 0;
    return ok;
}

bool TBFStream::WriteBytes(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        // A full buffer is written out only when more bytes arrive, so after a write it may stay
        // full until FlushBuffer.
        if (pos_ == buffer_.size() && !FlushBuffer()) return false;
        const size_t n = std::min(count, buffer_.size() - pos_);
        std::memcpy(buffer_.data() + pos_, p, n);
        pos_ += n;
        p += n;
        count -= n;
    }
    return true;
}

bool TBFStream::WriteKey(std::string_view key) {
    // The one-byte write of "" puts the terminating NUL after the key.
    return WriteBytes(key.data(), key.size()) && WriteBytes("", 1);
}

bool TBFStream::WriteInt(int32_t value) {
    uint8_t b[4];
    WriteLE32(b, static_cast<uint32_t>(value));
    return WriteBytes(b, 4);
}

TTempBFStream::TTempBFStream(const std::string& target, const std::string& prefix)
    : TBFStream(std::make_unique<TDavFile>(), 32768), target_(target) {
    // MakeTempFileName already creates the empty file. It is then opened read-write and exclusive,
    // and it is removed again if that open fails.
    temp_ = MakeTempFileName(prefix, ExtractFilePath(target));
    if (temp_.empty()) throw EDavIndexError(davmsg::kNoTemp);
    if (!file_->Open(temp_, true, true)) {
        DavPlatform().Remove(temp_);
        throw EDavIndexError(davmsg::kNoTemp);
    }
}

TTempBFStream::~TTempBFStream() {
    // After a successful Commit the temporary name has become the target, so it must not be
    // removed.
    if (committed_) return;
    file_->Close();
    DavPlatform().Remove(temp_);
}

bool TTempBFStream::Commit() {
    // The order is buffer to file, then file to disk, then close, then replace. A failure at any
    // step leaves committed_ false, so the destructor removes the temporary file.
    if (!FlushBuffer() || !file_->Flush()) return false;
    file_->Close();
    if (!MoveOnto(temp_, target_)) return false;
    committed_ = true;
    return true;
}

int AllocWorkBuffer(std::vector<uint8_t>& buffer, int64_t wanted) {
    // Example: a wanted size of 10 MB becomes 524288. Each bad_alloc halves it (262144, 131072 and
    // so on down to 1), after which the exception goes to the caller; the return value is the size
    // actually allocated.
    int64_t size = std::clamp<int64_t>(wanted, 1024, 524288);
    for (;;) {
        try {
            buffer.assign(static_cast<size_t>(size), 0);
            return static_cast<int>(size);
        } catch (const std::bad_alloc&) {
            if (size <= 1) throw;
            size /= 2;
        }
    }
}

std::string MakeTempFileName(const std::string& prefix, const std::string& dir) {
    std::string folder = dir;
    if (folder.empty()) {
        // A set DavTempFolder is used only when it expands to an existing directory; otherwise the
        // system's temporary folder is used.
        folder = DavTempFolder.empty() ? std::string() : DavPlatform().ExpandName(DavTempFolder);
        if (folder.empty() || !DavPlatform().DirExists(ExcludeTrailingPathDelimiter(folder)))
            folder = DavPlatform().TempDir();
    }
    // The trailing path delimiter is removed before the folder is passed on.
    return DavPlatform().CreateTempFile(ExcludeTrailingPathDelimiter(folder), prefix);
}

bool MoveOnto(const std::string& source, const std::string& target) {
    return DavPlatform().Replace(source, target);
}
