// TDavStore: byte-blob items under unique string keys in one .DAV file.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Component.h"
#include "dav/DavCache.h"
#include "dav/DavCipher.h"
#include "dav/DavErrors.h"
#include "dav/DavLists.h"
#include "dav/DavStreams.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

using TConfirmEvent = std::function<void(TObject* sender, bool& ok)>;
using TPasswordEvent = std::function<void(TObject* sender, TPassword& password)>;
using TPercentage = int;
using TProgressOrigin = uint8_t;
using TProgressEvent = std::function<void(TObject* sender, TPercentage percent, TProgressOrigin kind)>;

enum : TProgressOrigin { poLoadIndex = 0, poWriteIndex = 1, poPack = 3, poListKeys = 4 };

// Lets the framework process pending messages during progress steps. The Windows
// build starts with the application's ProcessMessages (DavMessagesWin32.cpp); the
// portable build starts with none.
extern std::function<void()> DavProcessMessagesHook;

// Button states of an attached navigator, in order: first, prior, next, last,
// insert, delete, edit, post, cancel, refresh.
using TDavButtonStates = std::array<bool, 10>;
class TDavNavigator : public TComponent {
public:
    using TComponent::TComponent;
    virtual void EnableButtons(const TDavButtonStates& enabled) = 0;
};

class TDavStore : public TComponent {
public:
    explicit TDavStore(TComponent* owner = nullptr);
    ~TDavStore() override;
    const char* ClassName() const override { return "TDavStore"; }

    // Items.
    void StoreItem(TMemoryStream& stream, const TKey& key);
    void FetchCurrent(TMemoryStream& stream);
    bool LocateKey(const TKey& key);
    void RemoveCurrent();
    void ListKeys(TStrings& list);
    void PackData();
    void GoToIndex(int i);

    // A change set: the item changes made after BeginChanges are kept by
    // CommitChanges (a PackData that succeeds keeps them too: the file was
    // rewritten), or all undone by RollbackChanges, which puts the keys back as
    // they were and cuts the data work file back to its length at the start, so a
    // write whose last step fails leaves the database as it was. TDavChangeSet is
    // the scope form. A set begun inside another joins it.
    void BeginChanges();
    void CommitChanges();
    void RollbackChanges() noexcept;

    // Admin items.
    bool AdminKeyExists(const TKey& key);
    bool ReadAdminBoolean(const TKey& key);
    int32_t CurrentAdminSize();
    void FetchCurrentAdmin(TMemoryStream& stream);

    // Filter and navigation.
    bool PassesFilter(const TKey& key) const;
    void RefreshState();

    // Virtual operations.
    virtual void Post();
    virtual void Delete();
    virtual void Edit();
    virtual void Insert();
    virtual void Cancel();
    virtual void SetFileName(const std::string& name);
    virtual void First();
    virtual void Last();
    virtual void Next();
    virtual void Prior();
    virtual void Reserved() {}

    // Properties.
    std::string AboutAuthor() const { return "Quorin Pro database"; }
    void SetAboutAuthor(const std::string&) {}
    std::string AboutVersion() const { return "2.11"; }
    void SetAboutVersion(const std::string&) {}
    bool AggressiveUpdate = false;
    int CacheFrequency() const { return cache_.HitPercent(); }
    void SetCacheFrequency(int) { cache_.ResetCounters(); }
    int CacheSize() const { return cache_.Budget(); }
    void SetCacheSize(int bytes);
    bool Compression = false;
    const std::string& FileName() const { return fileName_; }
    const TKey& Filter() const { return filter_; }
    void SetFilter(const TKey& text);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool SaveOnClose = true;
    bool ExpandedFileNames = true;
    bool UseGrepMatch() const { return useGrep_; }
    void SetUseGrepMatch(bool value) { useGrep_ = value; }
    TDavNavigator* Navigator() const { return navigator_; }
    void SetNavigator(TDavNavigator* navigator);

    // State.
    bool Ready() const { return ready_; }
    bool Modified() const { return modified_; }
    bool Editing() const { return editing_; }
    bool Inserting() const { return inserting_; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    int Count() const { return count_; }
    int CurrentIndex() const { return Current(); }
    const TKey& CurrentKey() const { return currentKey_; }
    bool CaseSensitive() const { return normal_.CaseSensitive(); }
    const std::string& DataWorkFileName() const { return dataWorkName_; }
    const std::string& IndexWorkFileName() const { return indexWorkName_; }

    // Events.
    TNotifyEvent AfterCancel, AfterDelete, AfterEdit, AfterInsert, AfterPost;
    TNotifyEvent BeforeCancel, BeforeDelete, BeforeEdit, BeforeInsert, BeforePost;
    TNotifyEvent OnAdded, OnChanged, OnDeleted, OnFileAssigned, OnFound, OnKilled, OnNavigate;
    TNotifyEvent WarnNoData, WarnOutOfBounds, WarnReadOnly;
    TConfirmEvent BeforeKill, BeforeOverWrite;
    TPasswordEvent OnDemandPassword;
    TProgressEvent ProgressUpdate;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    class TBusyScope;
    friend class TBusyScope;

    // Opening and closing (DavFile.cpp).
    void OpenFile();
    void Split();
    void LoadIndex();
    void CloseFile();
    void SaveIndex();
    void Join();
    void FreeState();
    void RemoveWorkFiles();
    [[noreturn]] void RaiseWriteFailed();

    // Item bytes (DavItems.cpp).
    void ReadItem(const TIndex& entry, TMemoryStream& stream);
    // ReadItem for a caller: running out of memory raises EDavNoCompress, any other
    // failure "not a valid DAV file".
    void FetchItem(const TIndex& entry, TMemoryStream& stream);
    int64_t AppendItem(TMemoryStream& stream, bool compress);
    // A plain item read from the read-ahead window (items read in the order they
    // were stored cost one file read per window, not one each); false when it
    // cannot be served from there.
    bool ReadAhead(int64_t offset, int64_t size, void* out);
    void ForgetReadAhead() { aheadAt_ = -1; }  // before the data file changes
    void NeedCodecBuffers();                   // EDavNoCompress when memory is short
    void EndChangeSets();                      // after a pack: nothing before it can be undone

    // Helpers.
    void CheckReady() const;
    void CheckIdle() const;
    // The warning event of its kind when assigned (true), else its exception.
    enum class TWarning { NoData, OutOfBounds, ReadOnly };
    bool Warn(TWarning kind);
    bool HasItemAt(int i);  // otherwise warns (no data, out of bounds) and answers false
    void DoGoToIndex(int i);
    // The current item's position. A look-up by hash makes an item current by its
    // entry alone; its position is counted when first asked for.
    int Current() const {
        if (located_) ResolveCurrent();
        return current_;
    }
    void ResolveCurrent() const;
    const TIndex& CurrentEntry() const { return located_ ? *located_ : *normal_.Index(current_); }
    void SetCurrent(int i) {
        current_ = i;
        located_ = nullptr;
    }
    void DoNavigate();
    int FindPassing(int from, int step) const;
    void ProgressStart(int total, TProgressOrigin kind);
    void ProgressStep(int i);
    void ProgressEnd();
    std::string NotValid() const { return DavFmt(davmsg::kNotValid, fileName_); }

    TIndexList normal_;
    TIndexList admin_;
    TCacheList cache_;
    mutable int current_ = 0;
    mutable const TIndex* located_ = nullptr;  // the current entry while current_ is not counted
    TKey currentKey_;
    int adminCurrent_ = 0;
    int count_ = 0;
    bool ready_ = false, modified_ = false, editing_ = false, inserting_ = false, bof_ = false, eof_ = false;
    bool readOnly_ = false;
    bool busy_ = false;
    std::string fileName_;
    std::string dataWorkName_, indexWorkName_;
    std::unique_ptr<TDavFile> data_;
    int64_t dataSize_ = 0;        // the data work file's length
    std::vector<uint8_t> ahead_;  // bytes of the data work file from aheadAt_ on
    int64_t aheadAt_ = -1;        // -1: none
    // Block codec work buffers, made at the first compressed item and kept.
    std::vector<uint8_t> codecIn_, codecOut_;
    std::vector<uint16_t> codecTable_;
    std::vector<uint8_t> codecStored_;  // stored blocks read back
    bool hasAge_ = false;
    TDateTime age_ = 0;
    TPassword password_;
    bool protected_ = false;  // the file carries a password block
    int progressStep_ = 1;
    TProgressOrigin progressKind_ = 0;
    TKey filter_;
    bool filterOn_ = false;
    bool useGrep_ = false;
    char wildStart_ = '<', wildEnd_ = '>';
    TDavNavigator* navigator_ = nullptr;
    // The open change set: its depth and the state at its start.
    struct TSavedEntry {
        std::string Key;
        TIndex Entry;
    };
    int changeDepth_ = 0;
    std::vector<TSavedEntry> savedEntries_;
    int64_t savedDataSize_ = 0;
    int savedCurrent_ = 0;
    bool savedModified_ = false;
};

// Scope form of a change set: rolled back when left without Commit.
class TDavChangeSet {
public:
    explicit TDavChangeSet(TDavStore& store) : store_(store) { store_.BeginChanges(); }
    ~TDavChangeSet() {
        if (!done_) store_.RollbackChanges();
    }
    TDavChangeSet(const TDavChangeSet&) = delete;
    TDavChangeSet& operator=(const TDavChangeSet&) = delete;
    void Commit() {
        done_ = true;
        store_.CommitChanges();
    }

private:
    TDavStore& store_;
    bool done_ = false;
};
