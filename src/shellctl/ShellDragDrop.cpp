/*
 * Implements the OLE objects of a drag from a shell control. The data object builds its three
 * blocks once in its constructor and hands a fresh global copy of one to each GetData call. Its
 * format list answers both QueryGetData and the enumerators, which keep the data object alive
 * through a reference. The drop source ends the drag on the mouse state, and the drop target
 * forwards each call to its handler until it is detached.
 */
#include "shellctl/ShellDragDrop.h"

#include <cstring>

#include "forms/Guard.h"
#include "shellctl/ShellDataBlocks.h"
#include "shellctl/ShellUtils.h"

namespace {
// Copies the device's tdSize bytes into task memory, which Clear later frees. A null device stays
// null, and a failed allocation also leaves the record with no device.
DVTARGETDEVICE* CopyDevice(const DVTARGETDEVICE* td) {
    if (!td) return nullptr;
    auto* copy = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(td->tdSize));
    if (copy) std::memcpy(copy, td, td->tdSize);
    return copy;
}

template <class Self>
ULONG ReleaseRef(Self* self, std::atomic<LONG>& refs) {
    LONG n = --refs;
    if (n == 0) delete self;
    return ULONG(n);
}

// QueryInterface for an object that implements one interface.
HRESULT QueryOne(IUnknown* self, REFIID own, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

const uint8_t* Bytes(LPCITEMIDLIST p) {
    return reinterpret_cast<const uint8_t*>(p);
}
}  // namespace

// ---- TQFormatEtcList ----

TQFormatEtcList::TQFormatEtcList(const std::vector<CLIPFORMAT>& formats) {
    Add(formats);
}

TQFormatEtcList::~TQFormatEtcList() {
    Clear();
}

void TQFormatEtcList::Add(const FORMATETC& format) {
    FORMATETC f = format;
    // Each record owns its own device copy, so Clear can free every ptd without freeing memory the
    // caller still owns.
    f.ptd = CopyDevice(format.ptd);
    items_.push_back(f);
}

void TQFormatEtcList::Add(const std::vector<CLIPFORMAT>& formats) {
    for (CLIPFORMAT cf : formats)
        Add(FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
}

void TQFormatEtcList::Clear() {
    for (auto& f : items_)
        CoTaskMemFree(f.ptd);
    items_.clear();
}

HRESULT TQFormatEtcList::QueryGetData(const FORMATETC* format) const {
    if (!format) return E_INVALIDARG;
    // Only the content aspect is offered.
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    bool known = false;
    for (const auto& f : items_)
        if (f.cfFormat == format->cfFormat) {
            // The medium check is a bitmask overlap, so a request for several media succeeds if
            // any one of them matches.
            if (f.tymed & format->tymed) return S_OK;
            known = true;
        }
    // DV_E_TYMED means the format matched at least once but no medium overlapped.
    return known ? DV_E_TYMED : DV_E_FORMATETC;
}

// ---- enumerator ----

TQFormatEtcList_IEnumFormatEtc::TQFormatEtcList_IEnumFormatEtc(const TQFormatEtcList* list, IUnknown* owner,
                                                               ULONG position)
    : list_(list), owner_(owner), position_(position) {
    // The reference to the owner keeps the data object, and with it the list, alive for as long as
    // this enumerator lives.
    if (owner_) owner_->AddRef();
}

TQFormatEtcList_IEnumFormatEtc::~TQFormatEtcList_IEnumFormatEtc() {
    if (owner_) owner_->Release();
}

STDMETHODIMP TQFormatEtcList_IEnumFormatEtc::QueryInterface(REFIID iid, void** out) {
    return GuardCallback([&] { return QueryOne(this, IID_IEnumFORMATETC, iid, out); }, E_UNEXPECTED);
}
STDMETHODIMP_(ULONG) TQFormatEtcList_IEnumFormatEtc::AddRef() {
    return ULONG(++refs_);
}
STDMETHODIMP_(ULONG) TQFormatEtcList_IEnumFormatEtc::Release() {
    return ReleaseRef(this, refs_);
}

STDMETHODIMP TQFormatEtcList_IEnumFormatEtc::Next(ULONG count, FORMATETC* records, ULONG* fetched) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!records) return E_POINTER;
            ULONG n = 0;
            // Copies up to count records from the current position onward and advances the
            // position past each one.
            while (n < count && position_ < ULONG(list_->Count()))
                records[n++] = list_->Items(int(position_++));
            if (fetched) *fetched = n;
            // S_FALSE tells the caller that fewer records than asked were returned, including none
            // at the end.
            return n < count ? S_FALSE : S_OK;
        },
        E_UNEXPECTED);
}

STDMETHODIMP TQFormatEtcList_IEnumFormatEtc::Skip(ULONG count) {
    // When fewer than count records remain, the position is clamped to the end.
    ULONG left = ULONG(list_->Count()) - position_;
    if (left < count) {
        position_ = ULONG(list_->Count());
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

STDMETHODIMP TQFormatEtcList_IEnumFormatEtc::Reset() {
    position_ = 0;
    return S_OK;
}

STDMETHODIMP TQFormatEtcList_IEnumFormatEtc::Clone(IEnumFORMATETC** out) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!out) return E_POINTER;
            // The clone shares the list and owner and starts at the same position; its constructor
            // takes its own reference to the owner.
            auto* e = new TQFormatEtcList_IEnumFormatEtc(list_, owner_, position_);
            e->AddRef();
            *out = e;
            return S_OK;
        },
        E_OUTOFMEMORY);
}

// ---- data object ----

TQShellDataObject::TQShellDataObject(LPCITEMIDLIST parent, const std::vector<LPCITEMIDLIST>& items,
                                     const std::vector<std::string>& paths)
    : formats_({CLIPFORMAT(ShellState().CidaFormat), CLIPFORMAT(CF_HDROP), CLIPFORMAT(CF_TEXT)}) {
    std::vector<const uint8_t*> itemBytes;
    for (LPCITEMIDLIST it : items)
        itemBytes.push_back(Bytes(it));
    cida_ = BuildIdListArray(Bytes(parent), itemBytes);
    hdrop_ = BuildFileDrop(paths);
    std::string text;
    for (const auto& p : paths)
        text += p + "\r\n";
    text_.assign(text.begin(), text.end());
    text_.push_back(0);
}

TQShellDataObject::~TQShellDataObject() = default;

STDMETHODIMP TQShellDataObject::QueryInterface(REFIID iid, void** out) {
    return GuardCallback([&] { return QueryOne(this, IID_IDataObject, iid, out); }, E_UNEXPECTED);
}
STDMETHODIMP_(ULONG) TQShellDataObject::AddRef() {
    return ULONG(++refs_);
}
STDMETHODIMP_(ULONG) TQShellDataObject::Release() {
    return ReleaseRef(this, refs_);
}

STDMETHODIMP TQShellDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!medium) return E_POINTER;
            // This rejects a null format, a wrong aspect and unknown formats or media, so format
            // is non-null below.
            HRESULT hr = formats_.QueryGetData(format);
            if (FAILED(hr)) return hr;
            const std::vector<uint8_t>* block = nullptr;
            if (format->cfFormat == CLIPFORMAT(ShellState().CidaFormat))
                block = &cida_;
            else if (format->cfFormat == CF_HDROP)
                block = &hdrop_;
            else if (format->cfFormat == CF_TEXT)
                block = &text_;
            if (!block) return DV_E_FORMATETC;
            // Each call allocates a new movable block. pUnkForRelease is left null, so the
            // receiver frees the block.
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, block->size());
            if (!h) return E_OUTOFMEMORY;
            void* p = GlobalLock(h);
            if (!p) {
                GlobalFree(h);
                return E_OUTOFMEMORY;
            }
            std::memcpy(p, block->data(), block->size());
            GlobalUnlock(h);
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = h;
            medium->pUnkForRelease = nullptr;
            return S_OK;
        },
        E_UNEXPECTED);
}

STDMETHODIMP TQShellDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) {
    return E_NOTIMPL;
}

STDMETHODIMP TQShellDataObject::QueryGetData(FORMATETC* format) {
    return GuardCallback([&] { return formats_.QueryGetData(format); }, E_UNEXPECTED);
}

STDMETHODIMP TQShellDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    // The out record is cleared even though the method is not implemented.
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TQShellDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP TQShellDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = nullptr;
            // Only enumeration of the formats offered for getting is supported.
            if (direction != DATADIR_GET) return E_NOTIMPL;
            // The enumerator reads this object's own format list and holds a reference to this
            // object.
            auto* e = new TQFormatEtcList_IEnumFormatEtc(&formats_, this);
            e->AddRef();
            *out = e;
            return S_OK;
        },
        E_OUTOFMEMORY);
}

STDMETHODIMP TQShellDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
    return OLE_E_ADVISENOTSUPPORTED;
}
STDMETHODIMP TQShellDataObject::DUnadvise(DWORD) {
    return OLE_E_ADVISENOTSUPPORTED;
}
STDMETHODIMP TQShellDataObject::EnumDAdvise(IEnumSTATDATA**) {
    return OLE_E_ADVISENOTSUPPORTED;
}

// ---- drop source ----

STDMETHODIMP TDropSource_shlvtv::QueryInterface(REFIID iid, void** out) {
    return GuardCallback([&] { return QueryOne(this, IID_IDropSource, iid, out); }, E_UNEXPECTED);
}
STDMETHODIMP_(ULONG) TDropSource_shlvtv::AddRef() {
    return ULONG(++refs_);
}
STDMETHODIMP_(ULONG) TDropSource_shlvtv::Release() {
    return ReleaseRef(this, refs_);
}

STDMETHODIMP TDropSource_shlvtv::QueryContinueDrag(BOOL escape, DWORD keys) {
    const DWORD buttons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
    // Any other button cancels. For example, with button_ MK_LBUTTON and keys MK_LBUTTON |
    // MK_RBUTTON, the drag is cancelled. Releasing the drag button drops.
    if (escape || (keys & buttons & ~button_)) return DRAGDROP_S_CANCEL;
    if (keys & button_) return S_OK;
    return DRAGDROP_S_DROP;
}

STDMETHODIMP TDropSource_shlvtv::GiveFeedback(DWORD) {
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

// ---- drop target ----

STDMETHODIMP TQDropTarget::QueryInterface(REFIID iid, void** out) {
    return GuardCallback([&] { return QueryOne(this, IID_IDropTarget, iid, out); }, E_UNEXPECTED);
}
STDMETHODIMP_(ULONG) TQDropTarget::AddRef() {
    return ULONG(++refs_);
}
STDMETHODIMP_(ULONG) TQDropTarget::Release() {
    return ReleaseRef(this, refs_);
}

TQDropTarget* RegisterDropTarget(HWND window, TQDropHandler* handler) {
    auto* target = new TQDropTarget(handler);
    // References start at 0, so this AddRef is the caller's reference; RegisterDragDrop takes its
    // own.
    target->AddRef();
    RegisterDragDrop(window, target);
    return target;
}

void RevokeDropTarget(HWND window, TQDropTarget*& target) {
    if (!target) return;
    // Revoking first stops new calls from OLE, and detaching then makes calls through any
    // remaining reference return E_UNEXPECTED instead of reaching a handler that is going away.
    RevokeDragDrop(window);
    target->Detach();
    target->Release();
    target = nullptr;
}

STDMETHODIMP TQDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    // After Detach, owner_ is null, and each forwarding method returns E_UNEXPECTED.
    return GuardCallback([&] { return owner_ ? owner_->DragEnter(data, keys, pt, effect) : E_UNEXPECTED; },
                         E_UNEXPECTED);
}
STDMETHODIMP TQDropTarget::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    return GuardCallback([&] { return owner_ ? owner_->DragOver(keys, pt, effect) : E_UNEXPECTED; }, E_UNEXPECTED);
}
STDMETHODIMP TQDropTarget::DragLeave() {
    return GuardCallback([&] { return owner_ ? owner_->DragLeave() : E_UNEXPECTED; }, E_UNEXPECTED);
}
STDMETHODIMP TQDropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    return GuardCallback([&] { return owner_ ? owner_->Drop(data, keys, pt, effect) : E_UNEXPECTED; }, E_UNEXPECTED);
}
