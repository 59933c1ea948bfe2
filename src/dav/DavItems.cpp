// Item bytes in the data work file: appending (plain or as coded blocks) and reading
// back with every length, offset and block checked.
#include <climits>
#include <vector>

#include "BlockCodec.h"
#include "DAV.h"

namespace {
constexpr int kBlockOut = kCodecBlockSize + 16;
}

int64_t TDavStore::AppendItem(TMemoryStream& stream, bool compress) {
    const int64_t offset = dataSize_;
    const int64_t n = stream.Size();
    const auto* src = static_cast<const uint8_t*>(stream.Memory());
    auto tooLarge = [&](int64_t more) { return offset + more > INT32_MAX; };
    auto undo = [&] {
        if (data_->Seek(offset, soBeginning) == offset) data_->Truncate();
    };
    if (data_->Seek(offset, soBeginning) != offset) RaiseFileError(-DavPlatform().LastError(), davmsg::kNotValid, fileName_);
    int64_t written = 0;
    if (!compress) {
        if (tooLarge(n)) throw EDavIndexError(DavFmt(davmsg::kTooLarge, fileName_));
        if (!data_->WriteAll(src, n)) {
            const int err = DavPlatform().LastError();
            undo();
            RaiseFileError(-err, davmsg::kNotValid, fileName_);
        }
        return n;
    }
    std::vector<uint8_t> out;
    std::vector<uint16_t> table;
    try {
        out.resize(kBlockOut);
        table.resize(kCodecHashEntries);
    } catch (const std::bad_alloc&) {
        throw EDavNoCompress(davmsg::kNoCompress);
    }
    for (int64_t pos = 0; pos < n; pos += kCodecBlockSize) {
        const int len = static_cast<int>(std::min<int64_t>(kCodecBlockSize, n - pos));
        const int blockLen = CompressBlock(src + pos, len, out.data() + 2, table.data());
        out[0] = static_cast<uint8_t>(blockLen);
        out[1] = static_cast<uint8_t>(blockLen >> 8);
        if (tooLarge(written + 2 + blockLen)) {
            undo();
            throw EDavIndexError(DavFmt(davmsg::kTooLarge, fileName_));
        }
        if (!data_->WriteAll(out.data(), 2 + blockLen)) {
            const int err = DavPlatform().LastError();
            undo();
            RaiseFileError(-err, davmsg::kNotValid, fileName_);
        }
        written += 2 + blockLen;
    }
    return written;
}

void TDavStore::ReadItem(const TIndex& entry, TMemoryStream& stream) {
    const int64_t offset = entry.Offset, size = entry.Size;
    if (offset < 0 || size < 0 || offset + size > dataSize_) throw EDavIndexError(NotValid());
    if (data_->Seek(offset, soBeginning) != offset) throw EDavIndexError(NotValid());
    stream.SetPosition(0);
    if ((entry.Flags & TIndex::kCompressed) == 0) {
        if (stream.Size() < size) stream.SetSize(size);
        if (!data_->ReadAll(stream.Memory(), size)) throw EDavIndexError(NotValid());
        stream.SetPosition(0);
        return;
    }
    std::vector<uint8_t> block, out;
    try {
        block.resize(kCodecBlockSize + 1);
        out.resize(kCodecBlockSize);
    } catch (const std::bad_alloc&) {
        throw EDavNoCompress(davmsg::kNoCompress);
    }
    int64_t consumed = 0, produced = 0;
    while (consumed < size) {
        uint8_t head[2];
        if (size - consumed < 2 || !data_->ReadAll(head, 2)) throw EDavIndexError(NotValid());
        consumed += 2;
        const int len = head[0] | (head[1] << 8);
        if (len > kCodecBlockSize + 1 || len > size - consumed) throw EDavIndexError(NotValid());
        if (!data_->ReadAll(block.data(), len)) throw EDavIndexError(NotValid());
        consumed += len;
        const int got = ExpandBlock(block.data(), len, out.data(), kCodecBlockSize);
        if (got < 0) throw EDavIndexError(NotValid());
        produced += got;
        if (produced > INT32_MAX) throw EDavIndexError(NotValid());  // cap on total expansion
        stream.WriteBuffer(out.data(), got);
    }
    stream.SetPosition(0);
}
