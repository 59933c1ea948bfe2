// OLE drag and drop of text for the editor control: the data object that offers a
// selection, the drop source that follows the mouse and Escape, the drop target the
// control registers for its window, and the format enumerator of the data object.
// Every COM method is an exception boundary (forms/Guard.h).
#pragma once
#include "forms/Win32.h"

#include <ole2.h>

#include <functional>
#include <string>

#include "rtl/Exceptions.h"

class TCodeMemo;

// An OLE call failed; the message is the system's text for its result code.
QUORIN_EXCEPTION(EOleSysError, EOSError);

// CF_UNICODETEXT and CF_TEXT records: content, no target device, index -1, global memory.
FORMATETC TextFormatEtc(CLIPFORMAT format);

// Reference counting shared by the small objects below (the count starts at 1).
template <class I>
class TComObject : public I {
public:
    virtual ~TComObject() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == Iid()) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

protected:
    virtual REFIID Iid() const = 0;

private:
    LONG refs_ = 1;
};

// Offers the control's selection as CF_TEXT (CR LF line ends, NUL-terminated).
class TCodeMemoDataObject : public TComObject<IDataObject> {
public:
    explicit TCodeMemoDataObject(TCodeMemo* memo) : memo_(memo) {}
    // The control goes away before the object does: the object then offers nothing.
    void Detach() { memo_ = nullptr; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override {
        if (out) *out = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }

protected:
    REFIID Iid() const override { return IID_IDataObject; }

private:
    std::string Selection() const;  // with CR LF line ends
    TCodeMemo* memo_;
};

// Enumerates the one format the data object offers.
class TCodeMemoFormatEnum : public TComObject<IEnumFORMATETC> {
public:
    explicit TCodeMemoFormatEnum(ULONG position = 0) : pos_(position) {}
    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;

protected:
    REFIID Iid() const override { return IID_IEnumFORMATETC; }

private:
    ULONG pos_;
};

class TCodeMemoDragSource : public TComObject<IDropSource> {
public:
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

protected:
    REFIID Iid() const override { return IID_IDropSource; }
};

// The dropped texts by format number (1 Unicode text, 2 ANSI text), each with its
// length in characters.
struct TDropObj {
    std::string Texts[8];
    int Lengths[8] = {};
    std::string& Text(int format) { return Texts[(format % 128) & 7]; }
};

// Reads the text of a drop: CF_UNICODETEXT (converted to the ANSI code page) is
// preferred over CF_TEXT. False when the data offers neither or cannot be read.
bool ReadDroppedText(IDataObject* data, std::string& text);

// The control's drop target. The callback gets the dropped text, the effect the
// key state asks for, the answer to give the source, and the data object (the
// control tells its own drag from a foreign one by it).
class TCodeMemoDropTarget : public TComObject<IDropTarget> {
public:
    using TDropCallback =
        std::function<void(const std::string& text, DWORD effect, DWORD& answer, IDataObject* source)>;
    TCodeMemoDropTarget(TCodeMemo* memo, TDropCallback callback) : memo_(memo), callback_(std::move(callback)) {}
    ~TCodeMemoDropTarget() override;
    void Detach() { memo_ = nullptr; }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;

    // Bits of the formats the current drag offers: 2 Unicode text, 4 ANSI text.
    unsigned Formats() const { return formats_; }

protected:
    REFIID Iid() const override { return IID_IDropTarget; }

private:
    DWORD EffectFor(DWORD keyState, DWORD allowed) const;
    void SetData(IDataObject* data);

    TCodeMemo* memo_;
    TDropCallback callback_;
    IDataObject* data_ = nullptr;
    unsigned formats_ = 0;
    bool accepted_ = false;
};
