// Faults injected through the platform interface at every write, flush and replace:
// the .DAV file is always the old one or the new one, byte for byte.
#include <map>

#include "DavTestUtil.h"

using namespace davtest;

namespace {

// Counts calls of the one armed kind and fails the k-th of them; calls of any other kind pass
// straight to TDavPlatform.
class TFaultPlatform : public TDavPlatform {
public:
    enum TKind { kWrite, kFlush, kReplace, kCreate };
    // With k = 1 the very next call of that kind fails. Arming clears fired_, so Fired reports
    // only on this arming.
    void Arm(TKind kind, int k) {
        kind_ = kind;
        left_ = k;
        fired_ = false;
    }
    void Disarm() { left_ = 0; }
    bool Fired() const { return fired_; }

    // A failed Write returns -1, and a failed Flush or Replace returns false. Create and
    // CreateTempFile share the kCreate count, so file creation and temp-name creation are numbered
    // together.
    int Write(THandle h, const void* b, int n) override { return Hit(kWrite) ? -1 : TDavPlatform::Write(h, b, n); }
    bool Flush(THandle h) override { return !Hit(kFlush) && TDavPlatform::Flush(h); }
    bool Replace(const std::string& s, const std::string& t) override {
        return !Hit(kReplace) && TDavPlatform::Replace(s, t);
    }
    THandle Create(const std::string& name) override {
        return Hit(kCreate) ? INVALID_FILE_HANDLE : TDavPlatform::Create(name);
    }
    std::string CreateTempFile(const std::string& dir, const std::string& prefix) override {
        return Hit(kCreate) ? std::string() : TDavPlatform::CreateTempFile(dir, prefix);
    }
    // OnReadAt runs before every read, and it may throw.
    int ReadAt(THandle h, int64_t offset, void* buffer, int count) override {
        if (OnReadAt) OnReadAt();
        return TDavPlatform::ReadAt(h, offset, buffer, count);
    }
    // While a read fault is armed no map of a file can be made either: the reads
    // that would have gone through it come to ReadAt.
    const void* MapRead(THandle h, int64_t size) override {
        return OnReadAt ? nullptr : TDavPlatform::MapRead(h, size);
    }
    std::function<void()> OnReadAt;  // may throw, as running out of memory does

private:
    // Only calls of the armed kind lower the count, and true comes back once, when it reaches
    // zero. With Arm(kWrite, 3), writes one and two pass with left_ at 2 and 1, write three fails,
    // and later writes pass because left_ is 0.
    bool Hit(TKind kind) {
        if (left_ <= 0 || kind != kind_) return false;
        if (--left_ > 0) return false;
        fired_ = true;
        return true;
    }
    TKind kind_ = kWrite;
    int left_ = 0;
    bool fired_ = false;
};

class DavFaultTest : public DavFolderTest {
protected:
    // The fault platform is installed before anything is written, so every store in these tests
    // goes through it.
    void SetUp() override {
        DavFolderTest::SetUp();
        SetDavPlatform(&faults_);
        TDavStore s;
        s.SetFileName(Path("f.DAV"));
        for (int i = 0; i < 6; ++i)
            Put(s, "old" + std::to_string(i), std::string(700 * i + 1, char('a' + i)));
        // Closing writes f.DAV; old_ is those bytes, the file before any changes.
        s.SetFileName("");
        old_ = ReadBytes(Path("f.DAV"));
    }
    void TearDown() override {
        SetDavPlatform(nullptr);
        DavFolderTest::TearDown();
    }
    static void Put(TDavStore& s, const std::string& key, const std::string& bytes) {
        TMemoryStream m;
        Set(m, bytes);
        s.StoreItem(m, key);
    }
    // The changes every run makes before closing.
    static void Change(TDavStore& s) {
        Put(s, "new1", std::string(3000, 'n'));
        s.Compression = true;
        Put(s, "new2", std::string(40000, 'c') + "end");
        ASSERT_TRUE(s.LocateKey("old2"));
        s.RemoveCurrent();
    }
    void Restore() {
        // The attribute is reset first, so a read-only file left by an earlier step cannot block
        // the write.
        FileSetAttr(Path("f.DAV"), faNormal);
        WriteBytes(Path("f.DAV"), old_);
    }
    // The database opened from its old bytes with the changes made, not yet closed.
    void OpenChanged(TDavStore& s) {
        Restore();
        s.SetFileName(Path("f.DAV"));
        Change(s);
    }
    // The bytes a fault-free close produces after Change, packed or not; the faulted runs are
    // measured against these.
    std::string Reference(bool pack) {
        TDavStore s;
        OpenChanged(s);
        if (pack) s.PackData();
        s.SetFileName("");
        return ReadBytes(Path("f.DAV"));
    }
    // Files in the database's folder other than the database itself.
    int StrayFiles() {
        TSearchRec rec;
        int n = 0;
        // Counts the non-directory files in the test folder other than f.DAV.
        if (FindFirst(dir_ + "*", faAnyFile & ~faDirectory, rec) == 0) {
            do
                if ((rec.Attr & faDirectory) == 0 && rec.Name != "f.DAV") ++n;
            while (FindNext(rec) == 0);
        }
        FindClose(rec);
        return n;
    }
    TFaultPlatform faults_;
    std::string old_;
};

}  // namespace

TEST_F(DavFaultTest, ClosingIsAllOrNothing) {
    const std::string fresh = Reference(false);
    for (auto kind :
         {TFaultPlatform::kWrite, TFaultPlatform::kFlush, TFaultPlatform::kReplace, TFaultPlatform::kCreate}) {
        // k grows until a close runs without a fault; each earlier run failed at a later call of
        // the same kind than the one before it.
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " k " << k);
            TDavStore s;
            OpenChanged(s);
            // Armed only after the open and the changes, so the fault can hit only the close.
            faults_.Arm(kind, k);
            bool failed = false;
            try {
                s.SetFileName("");
            } catch (const EDavError& e) {
                failed = true;
                // A failed close names the data work file in its message.
                EXPECT_NE(e.Message.find(s.DataWorkFileName()), std::string::npos) << e.Message;
            }
            faults_.Disarm();
            const std::string now = ReadBytes(Path("f.DAV"));
            EXPECT_TRUE(now == old_ || now == fresh);
            EXPECT_EQ(StrayFiles(), 0);
            // A close that succeeds without the fault firing means k is past the number of calls
            // of that kind in a close.
            if (!failed) {
                EXPECT_FALSE(faults_.Fired());
                EXPECT_EQ(now, fresh);
                break;
            }
            // Still open with everything in it: closing again succeeds.
            EXPECT_EQ(now, old_);
            ASSERT_TRUE(s.Ready());
            EXPECT_EQ(s.FileName(), Path("f.DAV"));
            EXPECT_EQ(s.Count(), 7);
            s.SetFileName("");
            EXPECT_EQ(ReadBytes(Path("f.DAV")), fresh);
            EXPECT_EQ(TempFiles(), 0);
        }
    }
}

TEST_F(DavFaultTest, FailedPackChangesNothing) {
    const std::string unpacked = Reference(false);
    const std::string packed = Reference(true);
    for (auto kind :
         {TFaultPlatform::kWrite, TFaultPlatform::kFlush, TFaultPlatform::kReplace, TFaultPlatform::kCreate}) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " k " << k);
            TDavStore s;
            OpenChanged(s);
            faults_.Arm(kind, k);
            bool failed = false;
            try {
                s.PackData();
            } catch (const EDavError&) {
                failed = true;
            }
            faults_.Disarm();
            // old2 was removed by Change, so only the other five are checked, whether or not the
            // pack failed.
            for (int i : {0, 1, 3, 4, 5}) {
                ASSERT_TRUE(s.LocateKey("old" + std::to_string(i)));
                TMemoryStream m;
                s.FetchCurrent(m);
                EXPECT_EQ(Get(m), std::string(700 * i + 1, char('a' + i)));
            }
            s.SetFileName("");
            // A failed pack leaves the unpacked result, and a successful one the packed result.
            EXPECT_EQ(ReadBytes(Path("f.DAV")), failed ? unpacked : packed);
            EXPECT_EQ(TempFiles(), 0);
            if (!failed) break;
        }
    }
}

TEST_F(DavFaultTest, FailedAppendLeavesNoTrace) {
    const std::string fresh = Reference(false);
    for (bool compress : {false, true}) {
        Restore();
        TDavStore s;
        s.SetFileName(Path("f.DAV"));
        s.Compression = compress;
        // Uncompressed, the first write fails; compressed, the second does.
        faults_.Arm(TFaultPlatform::kWrite, compress ? 2 : 1);
        TMemoryStream m;
        Set(m, std::string(100000, 'q') + "tail");
        EXPECT_THROW(s.StoreItem(m, "lost"), EDavFileError);
        faults_.Disarm();
        EXPECT_FALSE(s.LocateKey("lost"));
        EXPECT_EQ(s.Count(), 6);
        // Compression is turned off again, so Change runs exactly as it does in Reference.
        s.Compression = false;
        Change(s);
        s.SetFileName("");
        // The failed append left no bytes and no key, so the file matches the one with no append
        // at all.
        EXPECT_EQ(ReadBytes(Path("f.DAV")), fresh) << compress;
    }
}

TEST_F(DavFaultTest, ChangeSetWhosePackFailsIsUndone) {
    for (auto kind :
         {TFaultPlatform::kWrite, TFaultPlatform::kFlush, TFaultPlatform::kReplace, TFaultPlatform::kCreate}) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " k " << k);
            Restore();
            TDavStore s;
            s.SetFileName(Path("f.DAV"));
            ASSERT_TRUE(s.LocateKey("old3"));
            TMemoryStream cached;
            // Fetching old3 first puts its bytes in the cache, so the rollback below must not
            // return a stale copy.
            s.FetchCurrent(cached);  // in the cache now
            bool failed = false;
            try {
                // If an exception unwinds past changes without Commit, it undoes every change made
                // since it was built.
                TDavChangeSet changes(s);
                Change(s);
                ASSERT_TRUE(s.LocateKey("old3"));
                s.RemoveCurrent();
                // old3 gets new bytes under the same key; a committed run must fetch these, not
                // the cached ones.
                Put(s, "old3", "other bytes");
                faults_.Arm(kind, k);
                s.PackData();
                changes.Commit();
            } catch (const EDavError&) {
                failed = true;
            }
            faults_.Disarm();
            if (!failed) {
                // Committed: the same as without a change set, but for old3.
                ASSERT_TRUE(s.LocateKey("old3"));
                TMemoryStream m;
                s.FetchCurrent(m);
                EXPECT_EQ(Get(m), "other bytes");
                break;
            }
            // After a rollback, new1 and new2 are gone, old2 and old3 are back, and every item has
            // its original bytes.
            EXPECT_EQ(s.Count(), 6);
            EXPECT_FALSE(s.LocateKey("new1"));
            EXPECT_FALSE(s.LocateKey("new2"));
            for (int i = 0; i < 6; ++i) {
                ASSERT_TRUE(s.LocateKey("old" + std::to_string(i)));
                TMemoryStream m;
                s.FetchCurrent(m);
                EXPECT_EQ(Get(m), std::string(700 * i + 1, char('a' + i))) << i;
            }
            s.SetFileName("");
            EXPECT_EQ(ReadBytes(Path("f.DAV")), old_);  // no key, no byte more
            EXPECT_EQ(TempFiles(), 0);
        }
    }
}

// A set begun inside another joins it, so the outer one's rollback also undoes what
// the inner one committed; and the store is left as unmodified as it was.
TEST_F(DavFaultTest, RollbackUndoesNestedSetsAndRestoresTheModifiedFlag) {
    TDavStore s;
    s.SetFileName(Path("f.DAV"));
    ASSERT_FALSE(s.Modified());
    {
        TDavChangeSet outer(s);
        Put(s, "new1", "one");
        {
            TDavChangeSet inner(s);
            Put(s, "new2", "two");
            ASSERT_TRUE(s.LocateKey("old1"));
            s.RemoveCurrent();
            // Committing the inner set only joins its changes to the outer set, so the outer
            // rollback still undoes them.
            inner.Commit();
        }
        EXPECT_TRUE(s.Modified());
    }
    // The rollback also restores the unmodified state the store had before the outer set.
    EXPECT_FALSE(s.Modified());
    EXPECT_EQ(s.Count(), 6);
    EXPECT_FALSE(s.LocateKey("new1"));
    EXPECT_FALSE(s.LocateKey("new2"));
    EXPECT_TRUE(s.LocateKey("old1"));
    s.SetFileName("");
    EXPECT_EQ(ReadBytes(Path("f.DAV")), old_);
}

TEST_F(DavFaultTest, FailedOpenRemovesItsWorkFiles) {
    for (auto kind : {TFaultPlatform::kWrite, TFaultPlatform::kCreate}) {
        for (int k = 1;; ++k) {
            TDavStore s;
            faults_.Arm(kind, k);
            bool failed = false;
            try {
                // A fault during the open must leave f.DAV untouched, the store closed, and no
                // temp files behind.
                s.SetFileName(Path("f.DAV"));
            } catch (const EDavError&) {
                failed = true;
            }
            faults_.Disarm();
            EXPECT_EQ(ReadBytes(Path("f.DAV")), old_);
            if (!failed) {
                EXPECT_EQ(s.Count(), 6);
                break;
            }
            EXPECT_EQ(s.FileName(), "");
            EXPECT_EQ(TempFiles(), 0) << kind << " " << k;
        }
    }
}

TEST_F(DavFaultTest, SwitchingFilesKeepsTheOldOneOpenWhenItCannotBeClosed) {
    TDavStore s;
    s.SetFileName(Path("f.DAV"));
    Change(s);
    faults_.Arm(TFaultPlatform::kReplace, 1);
    // The fault hits the replace while f.DAV is being closed, so the switch fails and f.DAV stays
    // open with its changes.
    EXPECT_THROW(s.SetFileName(Path("other.DAV")), EDavFileError);
    faults_.Disarm();
    EXPECT_EQ(s.FileName(), Path("f.DAV"));
    EXPECT_TRUE(s.Ready());
    EXPECT_TRUE(s.LocateKey("new2"));
    // With no fault armed, the switch succeeds, and other.DAV opens as a new, empty store.
    s.SetFileName(Path("other.DAV"));
    EXPECT_EQ(s.Count(), 0);
}

TEST_F(DavFaultTest, RetryAfterAFailedJoinBesideAChangedFileKeepsItsName) {
    TDavStore s;
    s.SetFileName(Path("f.DAV"));
    Change(s);
    // The file is overwritten and its time stamp backdated, so it no longer matches what the store
    // opened; the close then writes beside it as 1.f.DAV.
    WriteBytes(Path("f.DAV"), "changed by another program");
    FileSetDate(Path("f.DAV"), Now() - 1);
    faults_.Arm(TFaultPlatform::kReplace, 2);  // the first replace is the index's, the second the join's
    EXPECT_THROW(s.SetFileName(""), EDavFileError);
    faults_.Disarm();
    // After the failed join, the store holds the name 1.f.DAV, and the retry reuses that name
    // instead of making 1.1.f.DAV.
    EXPECT_EQ(s.FileName(), Path("1.f.DAV"));
    s.SetFileName("");
    EXPECT_TRUE(FileExists(Path("1.f.DAV")));
    EXPECT_FALSE(FileExists(Path("1.1.f.DAV")));
    EXPECT_EQ(ReadBytes(Path("f.DAV")), "changed by another program");
}

namespace {

// While armed, skips the big reads of the .DAV file and drops the bytes written to
// the data work file, so that a data section of nearly 2 GiB (a sparse file) opens
// without moving 2 GiB.
class TSparseWorkPlatform : public TDavPlatform {
public:
    // Set only around the open, so that the later stores and the close behave normally.
    bool dropDataWrites = false;
    THandle Open(const std::string& name, bool write, bool exclusive) override {
        return Named(TDavPlatform::Open(name, write, exclusive), name);
    }
    THandle Create(const std::string& name) override { return Named(TDavPlatform::Create(name), name); }
    void Close(THandle h) override {
        names_.erase(h);
        TDavPlatform::Close(h);
    }
    // Reads of 64 KiB or more from big.DAV only seek past the bytes and report them as read; the
    // buffer is left untouched.
    int Read(THandle h, void* b, int n) override {
        if (dropDataWrites && names_[h] == "big.DAV" && n >= 65536)
            return TDavPlatform::Seek(h, n, soCurrent) < 0 ? -1 : n;
        return TDavPlatform::Read(h, b, n);
    }
    int Write(THandle h, const void* b, int n) override {
        // rfind at position 0 is a prefix test: writes to any file whose name starts with "DAV"
        // are reported as done but dropped.
        if (dropDataWrites && names_[h].rfind("DAV", 0) == 0) return n;
        return TDavPlatform::Write(h, b, n);
    }

private:
    // Records the bare file name of each valid handle, so Read and Write can tell which file a
    // call is for.
    THandle Named(THandle h, const std::string& name) {
        if (h != INVALID_FILE_HANDLE) names_[h] = ExtractFileName(name);
        return h;
    }
    std::map<THandle, std::string> names_;
};

}  // namespace

TEST_F(DavFaultTest, ItemsThatWouldPassTwoGibibytesAreRefused) {
    // The data section holds 2147483637 bytes, and tail covers its last 4.
    const int64_t n = INT32_MAX - 10;
    const std::string index = IndexSection({{"tail", n - 4, 4, 0}});
    {
        TDavFile f;
        ASSERT_TRUE(f.Create(Path("big.DAV")));
        const std::string head = std::string("DAV\0", 4) + Le32(n);
        ASSERT_TRUE(f.WriteAll(head.data(), static_cast<int64_t>(head.size())));
        // The 8 bytes of magic and length come first, so seeking to 8 + n leaves the data section
        // as a hole and the index follows it.
        ASSERT_EQ(f.Seek(8 + n, soBeginning), 8 + n);  // the data section stays a hole
        const std::string rest = std::string("QIX\0", 4) + Le32(index.size()) + index;
        ASSERT_TRUE(f.WriteAll(rest.data(), static_cast<int64_t>(rest.size())));
    }
    TSparseWorkPlatform sparse;
    SetDavPlatform(&sparse);
    TDavStore s;
    // Without this, closing would write the whole data section back.
    s.SaveOnClose = false;
    sparse.dropDataWrites = true;
    s.SetFileName(Path("big.DAV"));
    sparse.dropDataWrites = false;
    TMemoryStream m;
    Set(m, std::string(11, 'x'));
    try {
        // 11 bytes would end at 2147483648, one past 2^31 - 1.
        s.StoreItem(m, "too big");
        FAIL() << "stored past 2 GiB";
    } catch (const EDavIndexError& e) {
        EXPECT_EQ(e.Message, "The file " + Path("big.DAV") + " cannot hold more than 2147483647 bytes of items");
    }
    s.Compression = true;
    Set(m, std::string(40000, 'y'));  // two blocks: the second passes the limit
    EXPECT_THROW(s.StoreItem(m, "too big"), EDavIndexError);
    s.Compression = false;
    EXPECT_EQ(s.Count(), 1);
    Set(m, std::string(10, 'z'));
    // 10 bytes end at 2147483647, the largest size allowed.
    s.StoreItem(m, "fits");  // ends exactly at 2^31 - 1
    EXPECT_EQ(s.Count(), 2);
    s.SetFileName("");
    SetDavPlatform(&faults_);
    RemoveFile(Path("big.DAV"));
    EXPECT_EQ(TempFiles(), 0);
}

// Running out of memory while an item is read back is reported as that, not as a
// damaged file; the item reads once memory is there again.
TEST_F(DavFaultTest, FetchOutOfMemoryIsReportedAsSuch) {
    {
        TDavStore s;
        s.SetFileName(Path("f.DAV"));
        s.Compression = true;
        Put(s, "packed", std::string(50000, 'p') + "end");
    }
    // Both kinds of out-of-memory must come out as EDavNoCompress with its fixed message, not as a
    // damaged-file error.
    const std::vector<std::pair<const char*, std::function<void()>>> faults = {
        {"std::bad_alloc", [] { throw std::bad_alloc(); }},
        {"EOutOfMemory", [] { throw EOutOfMemory("Out of memory"); }},
    };
    for (const auto& [what, fault] : faults) {
        // old3 is stored uncompressed with 2101 bytes (700*3+1); packed is compressed and holds
        // 50003.
        for (const std::string key : {"old3", "packed"}) {
            TDavStore s;
            s.SetFileName(Path("f.DAV"));
            ASSERT_TRUE(s.LocateKey(key));
            TMemoryStream m;
            // Setting OnReadAt also turns off MapRead, so the fetch must read through ReadAt and
            // hits the throw.
            faults_.OnReadAt = fault;
            try {
                s.FetchCurrent(m);
                ADD_FAILURE() << what << ", " << key << ": fetched";
            } catch (const EDavNoCompress& e) {
                EXPECT_EQ(e.Message, "Insufficient memory to compress or expand") << what << ", " << key;
            }
            // With the fault cleared, the same fetch must give the whole item; the failed fetch
            // left nothing behind that blocks it.
            faults_.OnReadAt = nullptr;
            m.Clear();
            s.FetchCurrent(m);
            EXPECT_EQ(Get(m).size(), key == "packed" ? 50003u : 2101u) << what << ", " << key;
        }
    }
}
