// TDavStore: item operations, admin items, properties and progress.
#include "dav/DAV.h"

#include <climits>

#include "rtl/Strings.h"

// Marks a long operation (load, save, pack, listing) during which progress steps
// let the framework run handlers; a store operation started from one raises.
class TDavStore::TBusyScope {
public:
    // The flag is set here and cleared in the destructor rather than restored to its earlier
    // value. A scope opened inside another would therefore end the outer one's busy state as well,
    // so SetFileName and PackData open their scopes one after another.
    explicit TBusyScope(TDavStore* s) : s_(s) { s_->busy_ = true; }
    ~TBusyScope() { s_->busy_ = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TDavStore* s_;
};

namespace {
// Keys longer than kMaxKeyLength are cut, so two keys that differ only past that length become the
// same stored key. The view points into the caller's key and lives only as long as that key does.
std::string_view CutKey(const TKey& key) {
    return std::string_view(key).substr(0, kMaxKeyLength);
}
}  // namespace

// With normal_ sorted, Find reports the insertion point for a missing key, and StoreItem passes
// that point to InsertNew.
TDavStore::TDavStore(TComponent* owner) : TComponent(owner) {
    normal_.SetSorted(true);
}

TDavStore::~TDavStore() {
    // Destroying() runs first so that ProgressStep, during the closing save, skips the message
    // hook. The catch keeps any exception from leaving the destructor.
    Destroying();
    if (ready_) {
        try {
            TBusyScope busy(this);
            CloseFile();
        } catch (...) {
            // The work files stay where they are; they hold the whole database.
            dataWorkName_.clear();
            indexWorkName_.clear();
            FreeState();
        }
    }
}

// busy_ is true only inside a TBusyScope. A store call made from a progress or message handler
// during a long operation is refused here.
void TDavStore::CheckIdle() const {
    if (busy_) throw EDavError(davmsg::kBusy);
}

void TDavStore::CheckReady() const {
    if (!ready_) throw EDavNoFile(davmsg::kNoFile);
}

// When a handler is assigned, this returns true and the caller returns quietly instead of
// throwing. Without a handler, every kind throws; ReadOnly leaves the switch and reaches the final
// throw.
bool TDavStore::Warn(TWarning kind) {
    const TNotifyEvent& handler = kind == TWarning::NoData        ? WarnNoData
                                  : kind == TWarning::OutOfBounds ? WarnOutOfBounds
                                                                  : WarnReadOnly;
    if (handler) {
        handler(this);
        return true;
    }
    switch (kind) {
        case TWarning::NoData: throw EDavNoData(DavFmt(davmsg::kNoData, fileName_));
        case TWarning::OutOfBounds: throw EDavOutOfBounds(davmsg::kOutOfBounds);
        case TWarning::ReadOnly: break;
    }
    throw EDavReadOnly(DavFmt(davmsg::kReadOnly, fileName_));
}

// Emptiness is tested before the range, so on an empty store any index gives NoData, not
// OutOfBounds. This returns false only when a handler took the warning.
bool TDavStore::HasItemAt(int i) {
    if (count_ == 0) {
        Warn(TWarning::NoData);
        return false;
    }
    if (i < 0 || i >= count_) {
        Warn(TWarning::OutOfBounds);
        return false;
    }
    return true;
}

// The +1 keeps the step at least 1, so ProgressStep never takes a modulo by zero. For example,
// total 95 gives step 10; steps 10, 20, …, 90 report 10, 20, …, 90.
void TDavStore::ProgressStart(int total, TProgressOrigin kind) {
    progressStep_ = total / 10 + 1;
    progressKind_ = kind;
}

void TDavStore::ProgressStep(int i) {
    if (i % progressStep_ != 0) return;
    // Not while the store goes with its owner: the owner's windows are half gone.
    if (DavProcessMessagesHook && !IsDestroying()) DavProcessMessagesHook();
    // The product is widened to 64 bits so that i*10 cannot overflow for large counts.
    if (ProgressUpdate)
        ProgressUpdate(this, static_cast<int>(static_cast<int64_t>(i) * 10 / progressStep_), progressKind_);
}

void TDavStore::ProgressEnd() {
    if (ProgressUpdate) ProgressUpdate(this, 0, progressKind_);
}

// Old and new names are compared in expanded form, so a relative and an absolute name for the same
// file do nothing. The comparison happens before ".DAV" is appended: if "x.DAV" is open, setting
// "x" closes that file and opens it again.
void TDavStore::SetFileName(const std::string& name) {
    CheckIdle();
    auto& fs = DavPlatform();
    std::string newName = name;
    if (ExpandedFileNames && !newName.empty()) newName = fs.ExpandName(newName);
    const std::string oldFull = fileName_.empty() ? fileName_ : fs.ExpandName(fileName_);
    const std::string newFull = newName.empty() ? newName : fs.ExpandName(newName);
    if (oldFull == newFull) return;
    if (ready_) {
        TBusyScope busy(this);
        CloseFile();  // a failure leaves the old file open
    }
    try {
        if (newName.empty()) {
            fileName_.clear();
        } else {
            fileName_ = newName;
            if (ExtractFileExt(fileName_).empty()) fileName_ += ".DAV";
            TBusyScope busy(this);
            OpenFile();
        }
        if (OnFileAssigned) OnFileAssigned(this);
    } catch (...) {
        // If the open fails, the old file is already closed, so the store is left with no file at
        // all.
        fileName_.clear();
        throw;
    }
}

// The stream is rewound even when the read-only warning returns early. The NUL test looks at the
// whole raw key, before it is cut.
void TDavStore::StoreItem(TMemoryStream& stream, const TKey& rawKey) {
    CheckIdle();
    CheckReady();
    stream.SetPosition(0);
    if (readOnly_) {
        Warn(TWarning::ReadOnly);
        return;
    }
    if (rawKey.find('\0') != std::string::npos) throw EDavIndexError(davmsg::kKeyHasNul);
    const std::string_view key = CutKey(rawKey);
    cache_.PrepareAdd(key, stream.Size());  // its memory arrives during the search and the write
    int at;
    if (normal_.Find(key, at)) throw EDavIndexError(davmsg::kDuplicate);
    // The bytes go to the data file first; only then does the key exist.
    const int64_t offset = dataSize_;
    // AppendItem writes at dataSize_. That size stays unchanged until the index entry exists, so a
    // failed insert leaves it pointing at the old end.
    const int64_t size = AppendItem(stream, Compression);
    auto entry = std::make_unique<TIndex>();
    entry->Offset = static_cast<int32_t>(offset);
    entry->Size = static_cast<int32_t>(size);
    entry->Flags = Compression ? TIndex::kCompressed : 0;
    try {
        normal_.InsertNew(at, key, entry.get());
    } catch (...) {
        // The bytes just appended are cut off again, but only if the seek lands at the old end.
        if (data_->Seek(offset, soBeginning) == offset) data_->Truncate();
        throw EDavIndexError(DavFmt(davmsg::kNoMemoryIndex, fileName_));
    }
    // From here the list owns the entry; Delete frees it through normal_.Index.
    entry.release();
    dataSize_ = offset + size;
    SetCurrent(at);
    // currentKey_ is copied from the list's stored key, not from rawKey, whose lifetime belongs to
    // the caller.
    currentKey_ = normal_.Key(at);
    cache_.CacheAdd(stream, currentKey_);
    count_ = normal_.Count();
    modified_ = true;
    if (OnAdded) OnAdded(this);
    if (OnNavigate) OnNavigate(this);
    stream.SetPosition(0);
}

void TDavStore::FetchCurrent(TMemoryStream& stream) {
    CheckIdle();
    CheckReady();
    // An item found by hash exists; its position need not be counted for this.
    if (!HasItemAt(located_ ? 0 : current_)) return;
    stream.SetPosition(0);
    const std::string_view key = located_ ? std::string_view(currentKey_) : normal_.Key(current_);
    // Keys that compare equal would share one cache entry: they are read each time.
    bool twin = false;
    if (normal_.MayHoldEqualKeys()) {
        const int at = Current();
        twin = (at > 0 && normal_.Compare(normal_.Key(at - 1), key) == 0) ||
               (at + 1 < count_ && normal_.Compare(normal_.Key(at + 1), key) == 0);
    }
    // Plain bytes inside the map of the data file are copied straight from it: the
    // map is the system's cache of the file, as quick to copy from as ours, and
    // keeping a second copy would only cost time and memory.
    const TIndex& entry = CurrentEntry();
    const bool mapped = (entry.Flags & TIndex::kCompressed) == 0 && entry.Offset >= 0 && entry.Size >= 0 &&
                        int64_t(entry.Offset) + entry.Size <= dataSize_ &&
                        data_->View(entry.Offset, entry.Size, dataSize_) != nullptr;
    const bool cached = !twin && !mapped;
    // The cache is used only for items that are neither twins nor mapped. PrepareAdd makes room
    // before FetchItem reads the item.
    if (!cached || !cache_.CacheFetch(stream, key)) {
        if (cached) cache_.PrepareAdd(key, entry.Size);
        FetchItem(entry, stream);
        if (cached) cache_.CacheAdd(stream, key);
    }
    stream.SetPosition(0);
}

// On the fast path the entry is remembered in located_ instead of a list position. ResolveCurrent
// works out that position later. A key that is not found returns false and raises no events.
bool TDavStore::LocateKey(const TKey& rawKey) {
    CheckIdle();
    const std::string_view key = CutKey(rawKey);
    TObject* entry = nullptr;
    if (!normal_.MayHoldEqualKeys() && normal_.FindExact(key, entry)) {
        // No other key can compare equal to this one: it is the one a search finds.
        located_ = static_cast<const TIndex*>(entry);
        currentKey_.assign(key);
        if (OnNavigate) OnNavigate(this);
        if (OnFound) OnFound(this);
        return true;
    }
    int at;
    if (!normal_.Find(key, at)) return false;
    DoGoToIndex(at);
    if (OnFound) OnFound(this);
    return true;
}

// The scan starts at Find's position, where an entry with this key is most likely, and then wraps
// around to the front. It is const, yet it writes located_ and current_.
void TDavStore::ResolveCurrent() const {
    const TIndex* entry = located_;
    located_ = nullptr;
    int at = 0;
    normal_.Find(currentKey_, at);
    for (int i = at; i < count_; ++i)
        if (normal_.Index(i) == entry) {
            current_ = i;
            return;
        }
    for (int i = 0; i < at && i < count_; ++i)
        if (normal_.Index(i) == entry) {
            current_ = i;
            return;
        }
    current_ = 0;  // not reached: the entry is in the list while it is current
}

void TDavStore::GoToIndex(int i) {
    CheckIdle();
    DoGoToIndex(i);
}

// This skips CheckIdle, so LocateKey, Delete and PackData can call it while already checked or
// busy.
void TDavStore::DoGoToIndex(int i) {
    if (!HasItemAt(i)) return;
    SetCurrent(i);
    currentKey_ = normal_.Key(i);
    if (OnNavigate) OnNavigate(this);
}

// AfterDelete fires even when Delete returned early because a handler absorbed a warning.
void TDavStore::RemoveCurrent() {
    CheckIdle();
    if (BeforeDelete) BeforeDelete(this);
    Delete();
    if (AfterDelete) AfterDelete(this);
}

void TDavStore::Delete() {
    CheckIdle();
    CheckReady();
    if (readOnly_) {
        Warn(TWarning::ReadOnly);
        return;
    }
    if (!HasItemAt(Current())) return;
    editing_ = inserting_ = false;
    // The cache entry is dropped by key while the list slot still holds that key. The item's bytes
    // stay in the data file until PackData.
    cache_.CacheRemove(normal_.Key(current_));
    delete normal_.Index(current_);
    normal_.Delete(current_);
    count_ = normal_.Count();
    // After deleting the first item, current_ stays 0, which is now the former second item, but
    // currentKey_ is cleared. Any other deletion moves to the previous item.
    if (current_ == 0) {
        currentKey_.clear();
    } else {
        DoGoToIndex(current_ - 1);
    }
    modified_ = true;
    if (OnDeleted) OnDeleted(this);
    RefreshState();
}

void TDavStore::ListKeys(TStrings& list) {
    CheckIdle();
    list.Clear();
    auto* sl = dynamic_cast<TStringList*>(&list);
    const bool wasSorted = sl && sl->Sorted();
    // Sorting is switched off while adding, so the list receives the store's order without
    // re-sorting on each Add. Sorting is restored after the loop.
    if (wasSorted) sl->SetSorted(false);
    {
        TBusyScope busy(this);
        ProgressStart(count_, poListKeys);
        // Counting from 1 keeps ProgressStep(0) from firing at the very start.
        for (int i = 1; i <= count_; ++i) {
            ProgressStep(i);
            const TKey key(normal_.Key(i - 1));
            if (!filterOn_ || PassesFilter(key)) list.Add(key);
        }
        if (wasSorted) sl->SetSorted(true);
        ProgressEnd();
    }
}

void TDavStore::PackData() {
    CheckIdle();
    CheckReady();
    if (readOnly_) {
        Warn(TWarning::ReadOnly);
        return;
    }
    // Position 0 is not restored afterwards, because DoGoToIndex runs only for a remembered index
    // above 0.
    const int remembered = Current();
    auto& fs = DavPlatform();
    ForgetReadAhead();
    {
        TBusyScope busy(this);
        const std::string temp = MakeTempFileName("DAV", ExtractFilePath(dataWorkName_));
        if (temp.empty()) throw EDavIndexError(davmsg::kNoTemp);
        // New offsets are computed aside and applied only once the packed file has
        // replaced the old one; on any failure nothing changes.
        std::vector<int32_t> adminOffsets(static_cast<size_t>(admin_.Count()));
        std::vector<int32_t> normalOffsets(static_cast<size_t>(normal_.Count()));
        int64_t end = 0;
        try {
            TDavFile out;
            if (!out.Open(temp, true, true)) throw EDavIndexError(davmsg::kNoTemp);
            std::vector<uint8_t> buffer;
            const int bufSize = AllocWorkBuffer(buffer, 524288);
            ProgressStart(normal_.Count(), poPack);
            // An entry whose bytes lie outside the data section has none to move: it
            // stays, placed where no bytes are (offset -1), so fetching it is still refused.
            auto copy = [&](const TIndex& e) -> int32_t {
                if (e.Offset < 0 || e.Size < 0 || int64_t(e.Offset) + e.Size > dataSize_) return -1;
                if (data_->Seek(e.Offset, soBeginning) != e.Offset) throw EDavIndexError(NotValid());
                for (int64_t left = e.Size; left > 0;) {
                    const int64_t n = std::min<int64_t>(left, bufSize);
                    if (!data_->ReadAll(buffer.data(), n)) throw EDavIndexError(NotValid());
                    if (!out.WriteAll(buffer.data(), n)) RaiseFileError(-fs.LastError(), davmsg::kNotValid, temp);
                    left -= n;
                }
                const int32_t at = static_cast<int32_t>(end);
                end += e.Size;
                return at;
            };
            // Admin items are packed first and then normal items, back to back. For example, admin
            // sizes 10 and 5 and one normal item of 20 give offsets 0, 10 and 15, and end becomes
            // 35. Progress counts only the normal items.
            for (int i = 0; i < admin_.Count(); ++i)
                adminOffsets[i] = copy(*admin_.Index(i));
            for (int i = 0; i < normal_.Count(); ++i) {
                normalOffsets[i] = copy(*normal_.Index(i));
                ProgressStep(i + 1);
            }
            if (!out.Flush()) RaiseFileError(-fs.LastError(), davmsg::kNotValid, temp);
            out.Close();
            data_->Close();  // the exclusive handle must go before the replace
            if (!MoveOnto(temp, dataWorkName_)) {
                const int err = fs.LastError();
                // The old file is reopened before raising, so the store keeps a usable data
                // handle.
                data_->Open(dataWorkName_, true, true);
                RaiseFileError(-err, davmsg::kNotValid, dataWorkName_);
            }
        } catch (...) {
            fs.Remove(temp);
            if (!data_->IsOpen()) data_->Open(dataWorkName_, true, true);
            throw;
        }
        for (int i = 0; i < admin_.Count(); ++i)
            admin_.Index(i)->Offset = adminOffsets[i];
        for (int i = 0; i < normal_.Count(); ++i)
            normal_.Index(i)->Offset = normalOffsets[i];
        dataSize_ = end;
        EndChangeSets();  // the old bytes are gone: nothing before this can be undone
        // The data file is reopened only after the offsets and dataSize_ already describe the
        // packed file.
        if (!data_->Open(dataWorkName_, true, true)) RaiseFileError(-fs.LastError(), davmsg::kNotValid, dataWorkName_);
    }
    if (remembered > 0) DoGoToIndex(remembered);
    TBusyScope busy(this);
    ProgressEnd();
}

// A found key sets adminCurrent_, which CurrentAdminSize and FetchCurrentAdmin then use. This does
// not check that a file is open.
bool TDavStore::AdminKeyExists(const TKey& key) {
    CheckIdle();
    int at;
    if (!admin_.Find(key, at)) return false;
    adminCurrent_ = at;
    return true;
}

bool TDavStore::ReadAdminBoolean(const TKey& key) {
    CheckIdle();
    CheckReady();
    int at;
    if (!admin_.Find(key, at)) throw EDavBadKey(DavFmt(davmsg::kBadKey, key));
    const TIndex& e = *admin_.Index(at);
    // The size in the index is checked first, so only a one-byte item is read at all. The result
    // is true only when that byte is exactly 1.
    if (e.Size != 1) return false;
    TMemoryStream bytes;
    FetchItem(e, bytes);
    return bytes.Size() == 1 && static_cast<const uint8_t*>(bytes.Memory())[0] == 1;
}

int32_t TDavStore::CurrentAdminSize() {
    CheckIdle();
    CheckReady();
    if (admin_.Count() == 0) {
        Warn(TWarning::NoData);
        return 0;
    }
    // adminCurrent_ is whatever AdminKeyExists last set.
    return admin_.Index(adminCurrent_)->Size;
}

void TDavStore::FetchCurrentAdmin(TMemoryStream& stream) {
    CheckIdle();
    CheckReady();
    if (admin_.Count() == 0) {
        Warn(TWarning::NoData);
        return;
    }
    FetchItem(*admin_.Index(adminCurrent_), stream);
}

// Post only clears the edit flags and refreshes; nothing is written. Cancel behaves exactly the
// same.
void TDavStore::Post() {
    editing_ = inserting_ = false;
    RefreshState();
}
void TDavStore::Cancel() {
    Post();
}
void TDavStore::Edit() {
    editing_ = true;
    RefreshState();
}
void TDavStore::Insert() {
    inserting_ = true;
    RefreshState();
}

void TDavStore::SetCacheSize(int bytes) {
    cache_.SetBudget(bytes);
}

// The old navigator is unregistered before the new one registers. Notification can then clear
// navigator_ when the new one is destroyed.
void TDavStore::SetNavigator(TDavNavigator* navigator) {
    if (navigator_) navigator_->RemoveFreeNotification(this);
    navigator_ = navigator;
    if (navigator_) navigator_->FreeNotification(this);
    RefreshState();
}

void TDavStore::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == navigator_) navigator_ = nullptr;
}
