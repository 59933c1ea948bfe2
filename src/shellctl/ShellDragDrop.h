// OLE drag and drop of shell items: the data object that carries dragged items
// ("Shell IDList Array", CF_HDROP, CF_TEXT), its format list and enumerator,
// the drop source, and a drop target that hands every call to its control.
// Each object counts its own references, starting at 0: the creator takes the
// first. Every method is an exception boundary.
#pragma once
#include "forms/Win32.h"
#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <vector>

// An owned list of FORMATETC records (each target device an owned copy).
class TQFormatEtcList {
public:
    TQFormatEtcList() = default;
    // One record per clipboard format: no device, DVASPECT_CONTENT, index -1, TYMED_HGLOBAL.
    explicit TQFormatEtcList(const std::vector<CLIPFORMAT>& formats);
    ~TQFormatEtcList();
    TQFormatEtcList(const TQFormatEtcList&) = delete;
    TQFormatEtcList& operator=(const TQFormatEtcList&) = delete;

    int Count() const { return int(items_.size()); }
    const FORMATETC& Items(int index) const { return items_.at(size_t(index)); }
    void Add(const FORMATETC& format);
    void Add(const std::vector<CLIPFORMAT>& formats);
    void Clear();
    // S_OK, DV_E_TYMED (format known, no common medium) or DV_E_FORMATETC.
    HRESULT QueryGetData(const FORMATETC* format) const;

private:
    std::vector<FORMATETC> items_;
};

// Enumerates a data object's format list; holds a reference to the data object
// (the list's owner), so it may outlive the drag that made it.
class TQFormatEtcList_IEnumFormatEtc : public IEnumFORMATETC {
public:
    TQFormatEtcList_IEnumFormatEtc(const TQFormatEtcList* list, IUnknown* owner, ULONG position = 0);
    virtual ~TQFormatEtcList_IEnumFormatEtc();
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG count, FORMATETC* records, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumFORMATETC** out) override;

private:
    const TQFormatEtcList* list_;
    IUnknown* owner_;
    ULONG position_;
    std::atomic<LONG> refs_{0};
};

// The data of dragged shell items: the parent folder's absolute list, the
// items relative to it and their for-parsing paths.
class TQShellDataObject : public IDataObject {
public:
    TQShellDataObject(LPCITEMIDLIST parent, const std::vector<LPCITEMIDLIST>& items,
                      const std::vector<std::string>& paths);
    virtual ~TQShellDataObject();
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHODIMP QueryGetData(FORMATETC* format) override;
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    STDMETHODIMP DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP DUnadvise(DWORD connection) override;
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA** out) override;

    const std::vector<uint8_t>& CidaBlock() const { return cida_; }

private:
    TQFormatEtcList formats_;
    std::vector<uint8_t> text_, hdrop_, cida_;
    std::atomic<LONG> refs_{0};
};

// The drop source of a drag started with one mouse button (MK_LBUTTON,
// MK_RBUTTON or MK_MBUTTON).
class TDropSource_shlvtv : public IDropSource {
public:
    explicit TDropSource_shlvtv(DWORD dragButton) : button_(dragButton) {}
    virtual ~TDropSource_shlvtv() = default;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP QueryContinueDrag(BOOL escape, DWORD keys) override;
    STDMETHODIMP GiveFeedback(DWORD effect) override;

private:
    DWORD button_;
    std::atomic<LONG> refs_{0};
};

// What a control does with a drop; its drop target passes every call on unchanged.
class TQDropHandler {
public:
    virtual ~TQDropHandler() = default;
    virtual HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;
};

class TQDropTarget : public IDropTarget {
public:
    explicit TQDropTarget(TQDropHandler* owner) : owner_(owner) {}
    virtual ~TQDropTarget() = default;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHODIMP DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHODIMP DragLeave() override;
    STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    // The control goes: later calls are refused.
    void Detach() { owner_ = nullptr; }

private:
    TQDropHandler* owner_;
    std::atomic<LONG> refs_{0};
};

// A new drop target for handler, registered for the window; the caller holds one reference.
TQDropTarget* RegisterDropTarget(HWND window, TQDropHandler* handler);
// Revokes the window's registration, detaches the target and lets the caller's
// reference go; target becomes nullptr. No target: nothing.
void RevokeDropTarget(HWND window, TQDropTarget*& target);
