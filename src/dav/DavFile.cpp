// Opening (split), loading the index, saving it and closing (join) of TDavStore.
#include <cstring>
#include <new>

#include "dav/DAV.h"
#include "rtl/LittleEndian.h"
#include "rtl/Strings.h"

namespace {

// A file holds kMagic, then (only when protected) kPwTag and the 20-byte verifier, then a 4-byte
// data length, the data, kIndexTag, a 4-byte index length and the index; all integers are
// little-endian.
constexpr char kMagic[4] = {'D', 'A', 'V', 0};
constexpr char kPwTag[4] = {'Q', 'P', 'W', 0};
constexpr char kIndexTag[4] = {'Q', 'I', 'X', 0};
constexpr int64_t kMinEntryBytes = 13;        // an empty key's NUL and three integers
constexpr int32_t kQpwAsLength = 0x00575051;  // "QPW" + NUL read as a length
// The whole content of a new file, written by OpenFile when the file does not exist, so that the
// Split that follows reads an empty database.
constexpr uint8_t kEmptyFile[21] = {0x44, 0x41, 0x56, 0, 0, 0, 0, 0, 0x51, 0x49, 0x58, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0};

enum class TCopyResult { Ok, ReadFailed, WriteFailed };

// Copies n bytes from the present positions, enciphering or deciphering in chunks
// of DavSectionChunk(n) bytes when a key is given (the keystream restarts per chunk).
TCopyResult CopySection(TDavFile& from, TDavFile& to, int64_t n, const TSha1Digest* key) {
    std::vector<uint8_t> buffer;
    // piece is the usable buffer length that AllocWorkBuffer reports for n.
    int64_t piece = AllocWorkBuffer(buffer, n);
    const int64_t chunk = DavSectionChunk(n);
    // Rounding down to a multiple of 4 keeps every piece except a chunk's last on word boundaries,
    // which TDavKeystream needs in order to match one CipherBuffer call over the chunk; e.g. a
    // piece of 1023 with a chunk of 1024 becomes 1020.
    if (piece < chunk) piece &= ~int64_t(3);  // pieces of a chunk keep the keystream in step
    std::unique_ptr<TDavKeystream> ks(key ? new TDavKeystream(*key) : nullptr);
    int64_t inChunk = 0;
    while (n > 0) {
        if (ks && inChunk == 0) ks->Restart();
        // Each read stops at the chunk's end, so no piece straddles two chunks; e.g. n = 3000 is
        // one chunk of 3000, while n = 1000000 gives a chunk of 524288 and then one of 475712.
        const int64_t len = std::min({piece, n, chunk - inChunk});
        if (!from.ReadAll(buffer.data(), len)) return TCopyResult::ReadFailed;
        if (ks) ks->Apply(buffer.data(), len);
        if (!to.WriteAll(buffer.data(), len)) return TCopyResult::WriteFailed;
        n -= len;
        inChunk += len;
        // Wrapping to 0 makes the next pass restart the keystream for the next chunk.
        if (inChunk == chunk) inChunk = 0;
    }
    return TCopyResult::Ok;
}

// Returns false when the seek lands elsewhere, the read is short or the four bytes differ.
bool ReadTag(TDavFile& f, int64_t at, const char tag[4]) {
    char b[4];
    return f.Seek(at, soBeginning) == at && f.ReadAll(b, 4) && std::memcmp(b, tag, 4) == 0;
}

// v keeps its old value whenever false is returned.
bool ReadInt32(TDavFile& f, int64_t at, int32_t& v) {
    uint8_t b[4];
    if (f.Seek(at, soBeginning) != at || !f.ReadAll(b, 4)) return false;
    v = static_cast<int32_t>(ReadLE32(b));
    return true;
}

enum class TFit { None, WithTrailer, Exact };

// How a data length at lengthPos, the index tag after the data, the index length
// and the index fill the file: exactly, with bytes left after the index (they are
// ignored and dropped at the next join), or not at all.
TFit LayoutFits(TDavFile& f, int64_t lengthPos, int64_t fileSize) {
    int32_t n, m;
    // A negative length, or a length field running past the end, rules the layout out.
    if (lengthPos + 4 > fileSize || !ReadInt32(f, lengthPos, n) || n < 0) return TFit::None;
    const int64_t tagPos = lengthPos + 4 + n;
    if (tagPos + 8 > fileSize || !ReadTag(f, tagPos, kIndexTag) || !ReadInt32(f, tagPos + 4, m) || m < 0)
        return TFit::None;
    // e.g. lengthPos 4, n = 10 and m = 13 put the tag at 18 and the end at 39: a 39-byte file is
    // Exact, a 45-byte one WithTrailer, a 30-byte one None.
    if (tagPos + 8 + m > fileSize) return TFit::None;
    return tagPos + 8 + m == fileSize ? TFit::Exact : TFit::WithTrailer;
}

}  // namespace

// A missing file is created with the empty layout first; if that write fails, the half-written
// file is removed before raising, so no broken file is left under the name.
void TDavStore::OpenFile() {
    auto& fs = DavPlatform();
    if (!fs.Exists(fileName_)) {
        TDavFile f;
        if (!f.Create(fileName_)) RaiseFileError(-fs.LastError(), davmsg::kNotValid, fileName_);
        if (!f.WriteAll(kEmptyFile, sizeof kEmptyFile) || !f.Flush()) {
            const int err = fs.LastError();
            f.Close();
            fs.Remove(fileName_);
            RaiseFileError(-err, davmsg::kNotValid, fileName_);
        }
    }
    // Any failure after this point frees what was loaded and removes both work files before
    // rethrowing, so ready_ is set only when every step succeeded.
    try {
        Split();
        data_ = std::make_unique<TDavFile>();
        if (!data_->Open(dataWorkName_, true, true)) RaiseFileError(-fs.LastError(), davmsg::kNotValid, dataWorkName_);
        LoadIndex();
        cache_.ExpectEntries(normal_.Count() + admin_.Count());
    } catch (...) {
        FreeState();
        RemoveWorkFiles();
        throw;
    }
    ready_ = true;
}

// Checks the layout and the password, then copies the data section (deciphered) to a temporary
// data work file and the index section to an index work file named after it.
void TDavStore::Split() {
    auto& fs = DavPlatform();
    // The write time taken here lets Join tell whether the file was changed by someone else in the
    // meantime.
    TDateTime when = 0;
    hasAge_ = fs.LastWriteTime(fileName_, when);
    age_ = when;
    if (fs.IsReadOnly(fileName_)) readOnly_ = true;
    TDavFile in;
    if (!in.Open(fileName_, false, false)) RaiseFileError(-fs.LastError(), davmsg::kNotValid, fileName_);
    const int64_t fileSize = in.Size();
    uint8_t head[8];
    if (fileSize < 8 || !in.ReadAll(head, 8) || std::memcmp(head, kMagic, 4) != 0)
        RaiseFileError(-1, davmsg::kNotValid, fileName_);
    // A data length that reads "QPW" + NUL is told from a password block by where
    // the index tag falls; a layout that fills the file exactly goes first.
    const TFit asProtected = std::memcmp(head + 4, kPwTag, 4) == 0 ? LayoutFits(in, 28, fileSize) : TFit::None;
    const TFit asPlain = LayoutFits(in, 4, fileSize);
    if (asProtected == TFit::None && asPlain == TFit::None) RaiseFileError(-1, davmsg::kNotValid, fileName_);
    // Protected wins when its reading fits exactly, or fits with a trailer while the plain reading
    // is not exact; Join's dead byte keeps the files it writes from ever fitting both ways.
    const bool protectedFile = asProtected == TFit::Exact || (asProtected != TFit::None && asPlain != TFit::Exact);
    const int64_t lengthPos = protectedFile ? 28 : 4;
    TSha1Digest key{};
    if (protectedFile) {
        TSha1Digest stored;
        if (in.Seek(8, soBeginning) != 8 || !in.ReadAll(stored.data(), 20))
            RaiseFileError(-1, davmsg::kNotValid, fileName_);
        // An empty password asks OnDemandPassword, when set, for one; a password over 255
        // characters is cut to 255 before it is hashed.
        TPassword pw = password_;
        if (pw.empty() && OnDemandPassword) OnDemandPassword(this, pw);
        if (pw.size() > 255) pw.resize(255);
        key = PasswordKey(pw);
        // A wrong password raises before any work file exists.
        if (PasswordVerifier(key) != stored) throw EDavInvalidPW(davmsg::kInvalidPW);
        // The accepted password is kept so that Join enciphers with the same key.
        password_ = pw;
        protected_ = true;
    }
    int32_t n = 0, m = 0;
    // LayoutFits has already read this length successfully for the chosen layout, so this read
    // does not fail.
    ReadInt32(in, lengthPos, n);
    const TSha1Digest* cipher = protectedFile ? &key : nullptr;

    dataWorkName_ = MakeTempFileName("DAV");
    // An empty name means MakeTempFileName failed.
    if (dataWorkName_.empty()) RaiseFileError(-fs.LastError(), davmsg::kNoTemp, fileName_);
    {
        // The block closes the data work file before the index copy; OpenFile reopens it
        // afterwards as data_.
        TDavFile work;
        if (!work.Open(dataWorkName_, true, true)) RaiseFileError(-fs.LastError(), davmsg::kNoTemp, dataWorkName_);
        in.Seek(lengthPos + 4, soBeginning);
        const TCopyResult r = CopySection(in, work, n, cipher);
        if (r == TCopyResult::ReadFailed) RaiseFileError(-1, davmsg::kNotValid, fileName_);
        if (r == TCopyResult::WriteFailed) RaiseFileError(-fs.LastError(), davmsg::kNotValid, dataWorkName_);
    }
    dataSize_ = n;
    const int64_t indexTag = lengthPos + 4 + n;
    ReadInt32(in, indexTag + 4, m);
    const std::string base = ExtractFileName(dataWorkName_);
    // The index work name is the data work name with its first three characters replaced by QIX in
    // the same folder, e.g. DAV7.tmp gives QIX7.tmp; a name shorter than three characters gives
    // QIX alone.
    indexWorkName_ = ExtractFilePath(dataWorkName_) + "QIX" + base.substr(base.size() >= 3 ? 3 : base.size());
    TDavFile work;
    if (!work.Create(indexWorkName_)) RaiseFileError(-fs.LastError(), davmsg::kNoTemp, indexWorkName_);
    in.Seek(indexTag + 8, soBeginning);
    const TCopyResult r = CopySection(in, work, m, cipher);
    if (r == TCopyResult::ReadFailed) RaiseFileError(-1, davmsg::kNotValid, fileName_);
    if (r == TCopyResult::WriteFailed) RaiseFileError(-fs.LastError(), davmsg::kNotValid, indexWorkName_);
}

void TDavStore::LoadIndex() {
    try {
        TBFStream in(indexWorkName_);
        if (!in.IsOpen()) RaiseFileError(-DavPlatform().LastError(), davmsg::kNotValid, indexWorkName_);
        int32_t total = 0;
        if (!in.ReadInt(total)) throw EDavIndexError(NotValid());
        TDavFile probe;
        int64_t m = 0;
        // m stays 0 when the probe cannot open the file, and then any positive count is refused
        // below.
        if (probe.Open(indexWorkName_, false, false)) m = probe.Size();
        probe.Close();
        // Each entry takes at least kMinEntryBytes, so a count above (m - 4) / 13 cannot fit and
        // is refused before capacity is reserved; e.g. a 30-byte index allows at most 2 entries.
        if (total < 0 || total > (m - 4) / kMinEntryBytes) throw EDavIndexError(NotValid());
        ProgressStart(total, poLoadIndex);
        normal_.SetCapacity(total);
        // Unsorted lists take entries in file order; sorting happens once, after all entries are
        // in.
        normal_.SetSorted(false);
        admin_.SetSorted(false);
        for (int i = 0; i < total; ++i) {
            std::string key;
            int32_t offset = 0, size = 0, flags = 0;
            if (!in.ReadKey(key) || !in.ReadInt(offset) || !in.ReadInt(size) || !in.ReadInt(flags))
                throw EDavIndexError(NotValid());
            // An offset or size outside the data section is kept as it stands (and
            // written back so): only fetching that item is refused.
            auto entry = std::make_unique<TIndex>();
            entry->Offset = offset;
            entry->Size = size;
            // Of the stored flags, only the admin and compressed bits are kept.
            entry->Flags = static_cast<uint32_t>(flags) & (TIndex::kAdmin | TIndex::kCompressed);
            (entry->Flags & TIndex::kAdmin ? admin_ : normal_).Add(key, entry.get());
            // Ownership passes to the list only after Add returns, so an Add that throws leaves
            // the entry to unique_ptr to free.
            entry.release();
            ProgressStep(i);
        }
        // Both lists were stored descending. Keys compare by the case mode the file
        // asks for; keys out of order are put in order. Keys that compare equal all
        // stay (the lookup finds the first of them, navigation reaches each one) and
        // are written back in the file's order.
        admin_.ReverseAndMarkSorted();
        // admin_ is put in order before Find looks up the case flag in it.
        admin_.SortKeepingEqualKeys();
        normal_.ReverseAndMarkSorted();
        bool caseSensitive = false;
        int at;
        if (admin_.Find("DAVCaseSensitive", at)) {
            TMemoryStream bytes;
            try {
                ReadItem(*admin_.Index(at), bytes);
                caseSensitive = bytes.Size() == 1 && static_cast<const uint8_t*>(bytes.Memory())[0] == 1;
            } catch (const EDavIndexError&) {
                // A damaged flag item reads as "not case-sensitive".
            }
        }
        // normal_ is sorted only after its case mode is known, because that mode decides its
        // order.
        normal_.SetCaseModeOnly(caseSensitive);
        normal_.SortKeepingEqualKeys();
    } catch (const EDavListError&) {
        normal_.EmptyAndClear();
        admin_.EmptyAndClear();
        normal_.SetSorted(true);
        throw EDavIndexError(NotValid());
    } catch (const std::bad_alloc&) {
        normal_.EmptyAndClear();
        admin_.EmptyAndClear();
        normal_.SetSorted(true);
        throw EDavIndexError(DavFmt(davmsg::kNoMemoryIndex, fileName_));
    } catch (...) {
        normal_.EmptyAndClear();
        admin_.EmptyAndClear();
        normal_.SetSorted(true);
        throw;
    }
    // The current position and key go to the first normal entry, or are empty when there is none.
    SetCurrent(0);
    adminCurrent_ = 0;
    count_ = normal_.Count();
    modified_ = false;
    ProgressEnd();
    currentKey_ = count_ > 0 ? TKey(normal_.Key(0)) : TKey();
}

// The second %s is the one left after DavFmt fills the first with the file name, so the text names
// the file and then both work files.
void TDavStore::RaiseWriteFailed() {
    std::string text = DavFmt(davmsg::kWriteFailed, fileName_);
    const size_t p = text.find("%s");
    if (p != std::string::npos) text.replace(p, 2, dataWorkName_ + ", " + indexWorkName_);
    throw EDavFileError(text);
}

// Writes the total count of both lists, then the admin entries and then the normal entries, each
// from last to first, which is the descending order LoadIndex reverses.
void TDavStore::SaveIndex() {
    std::unique_ptr<TTempBFStream> temp;
    try {
        // A temporary stream that cannot be made raises the write-failed text instead of the index
        // error.
        temp = std::make_unique<TTempBFStream>(indexWorkName_, "DVT");
    } catch (const EDavIndexError&) {
        RaiseWriteFailed();
    }
    TTempBFStream& out = *temp;
    const int total = admin_.Count() + normal_.Count();
    ProgressStart(normal_.Count(), poWriteIndex);
    bool ok = out.WriteInt(total);
    // ok latches to false: after the first failed write, the remaining writes are skipped and both
    // loops stop.
    auto write = [&](TIndexList& list, int i) {
        const TIndex& e = *list.Index(i);
        ok = ok && out.WriteKey(list.Key(i)) && out.WriteInt(e.Offset) && out.WriteInt(e.Size) &&
             out.WriteInt(static_cast<int32_t>(e.Flags));
    };
    for (int i = admin_.Count() - 1; i >= 0 && ok; --i)
        write(admin_, i);
    for (int i = normal_.Count() - 1; i >= 0 && ok; --i) {
        write(normal_, i);
        ProgressStep(normal_.Count() - i);
    }
    // The stream is committed only when every write succeeded.
    if (!ok || !out.Commit()) RaiseWriteFailed();
}

void TDavStore::Join() {
    auto& fs = DavPlatform();
    // When the write time differs from the one taken at open, or cannot be read, BeforeOverWrite
    // decides; without its consent, "1." is put before the name until it names no existing file,
    // e.g. a.dav becomes 1.a.dav, then 1.1.a.dav.
    if (hasAge_) {
        TDateTime now = 0;
        if (!fs.LastWriteTime(fileName_, now) || now != age_) {
            bool ok = false;
            if (BeforeOverWrite) BeforeOverWrite(this, ok);
            if (!ok) {
                do
                    fileName_ = ExtractFilePath(fileName_) + "1." + ExtractFileName(fileName_);
                while (fs.Exists(fileName_));
                hasAge_ = false;  // the new name is ours: a retry must not move on again
            }
        }
    }
    // The joined file is written to a temporary in the target's folder first and moved onto the
    // target only when complete.
    const std::string temp = MakeTempFileName("QDD", ExtractFilePath(fileName_));
    if (temp.empty()) RaiseWriteFailed();
    bool ok = false;
    {
        TDavFile out;
        if (out.Open(temp, true, true)) {
            const bool protectedFile = protected_;
            const TSha1Digest key = PasswordKey(password_);
            const TSha1Digest verifier = PasswordVerifier(key);
            // A data length that would read "QPW" + NUL gets one dead byte.
            const int64_t n = dataSize_;
            // e.g. a plain data length equal to kQpwAsLength is stored as kQpwAsLength + 1, with
            // one NUL after the data, so that Split never reads the length as a password tag.
            const int dead = (!protectedFile && n == kQpwAsLength) ? 1 : 0;
            const auto put32 = [&](int64_t v) {
                uint8_t b[4];
                WriteLE32(b, static_cast<uint32_t>(v));
                return out.WriteAll(b, 4);
            };
            TDavFile index;
            // The chain stops at the first failure; the data copy starts from the beginning of the
            // work file.
            ok = out.WriteAll(kMagic, 4) &&
                 (!protectedFile || (out.WriteAll(kPwTag, 4) && out.WriteAll(verifier.data(), 20))) &&
                 put32(n + dead) && data_->Seek(0, soBeginning) == 0 &&
                 CopySection(*data_, out, n, protectedFile ? &key : nullptr) == TCopyResult::Ok &&
                 (dead == 0 || out.WriteAll("", 1)) && out.WriteAll(kIndexTag, 4) &&
                 index.Open(indexWorkName_, false, false);
            if (ok) {
                const int64_t m = index.Size();
                // An index longer than INT32_MAX does not fit its 4-byte length field and fails
                // the join.
                ok = m >= 0 && m <= INT32_MAX && put32(m) &&
                     CopySection(index, out, m, protectedFile ? &key : nullptr) == TCopyResult::Ok && out.Flush();
            }
        }
    }
    // On failure the temporary is removed, and the work files stay, as the write-failed text
    // reports.
    if (!ok || !MoveOnto(temp, fileName_)) {
        fs.Remove(temp);
        RaiseWriteFailed();
    }
    TDateTime when = 0;
    // The new write time becomes the reference for the next Join.
    hasAge_ = fs.LastWriteTime(fileName_, when);
    age_ = when;
}

void TDavStore::CloseFile() {
    // The index work file is written before Join, because Join copies it into the file; a
    // read-only store, or SaveOnClose off, skips both steps.
    if (!readOnly_ && SaveOnClose) {
        ProgressStart(0, poWriteIndex);
        SaveIndex();
        Join();
        ProgressEnd();
    }
    FreeState();
    RemoveWorkFiles();
}

// Leaves the store empty and not ready; the password and protection are forgotten, so a later open
// asks again.
void TDavStore::FreeState() {
    normal_.EmptyAndClear();
    admin_.EmptyAndClear();
    normal_.SetSorted(true);
    cache_.CacheClear();
    data_.reset();
    ForgetReadAhead();
    dataSize_ = 0;
    SetCurrent(0);
    currentKey_.clear();
    count_ = 0;
    adminCurrent_ = 0;
    modified_ = false;
    ready_ = false;
    password_.clear();
    protected_ = false;
}

void TDavStore::RemoveWorkFiles() {
    if (!dataWorkName_.empty()) DavPlatform().Remove(dataWorkName_);
    if (!indexWorkName_.empty()) DavPlatform().Remove(indexWorkName_);
    // Clearing the names makes a second call remove nothing.
    dataWorkName_.clear();
    indexWorkName_.clear();
}
