// OLE drag and drop objects of the editor control.
#include "editor/SyntaxEdDragDrop.h"

#include <cstring>

#include "editor/SyntaxEdControl.h"
#include "forms/Guard.h"

// The fields are, in order: format, no target device, content aspect, index -1 for the whole data,
// and global memory.
FORMATETC TextFormatEtc(CLIPFORMAT format) {
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

namespace {

// The tymed test is a bit mask, so a request allowing TYMED_HGLOBAL|TYMED_ISTREAM also matches;
// lindex and ptd are not checked here.
bool IsOurTextFormat(const FORMATETC* f) {
    return f && f->cfFormat == CF_TEXT && f->dwAspect == DVASPECT_CONTENT && (f->tymed & TYMED_HGLOBAL);
}

// The copy includes the terminating NUL, so the block is one byte longer than the text. The caller
// owns the block, and null means the allocation failed.
HGLOBAL CopyToGlobal(const std::string& text, UINT flags) {
    HGLOBAL mem = GlobalAlloc(flags, text.size() + 1);
    if (!mem) return nullptr;
    char* p = static_cast<char*>(GlobalLock(mem));
    std::memcpy(p, text.c_str(), text.size() + 1);
    GlobalUnlock(mem);
    return mem;
}

// The text of a global block, up to its first NUL and never past its size.
template <class Ch>
std::basic_string<Ch> GlobalText(HGLOBAL mem) {
    std::basic_string<Ch> s;
    if (!mem) return s;
    // GlobalSize may exceed the size that was asked for, so the scan below stops at the first NUL
    // or at the block's end, whichever comes first; a partial Ch at the end is dropped by the
    // division.
    size_t size = GlobalSize(mem) / sizeof(Ch);
    const Ch* p = static_cast<const Ch*>(GlobalLock(mem));
    if (!p) return s;
    size_t n = 0;
    while (n < size && p[n])
        ++n;
    s.assign(p, n);
    GlobalUnlock(mem);
    return s;
}

}  // namespace

// ---- data object -------------------------------------------------------------

std::string TCodeMemoDataObject::Selection() const {
    // A detached object yields an empty string, so GetData still hands out a block holding only a
    // NUL.
    if (!memo_) return {};
    std::string s = memo_->SelText();
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A lone LF gets a CR before it, a lone CR gets an LF after it, and CR LF pairs stay as
        // they are: "a\nb\rc\r\n" becomes "a\r\nb\r\nc\r\n".
        if (c == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += c;
        if (c == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')) out += '\n';
    }
    return out;
}

// Each call allocates a fresh movable block. pUnkForRelease is null, so the receiver frees it
// itself, for example with ReleaseStgMedium.
HRESULT TCodeMemoDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!medium) return E_INVALIDARG;
            if (!IsOurTextFormat(format)) return DV_E_FORMATETC;
            HGLOBAL mem = CopyToGlobal(Selection(), GMEM_MOVEABLE);
            if (!mem) return E_OUTOFMEMORY;
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = mem;
            medium->pUnkForRelease = nullptr;
            return S_OK;
        },
        HRESULT(E_UNEXPECTED));
}

// The caller owns the medium: the text goes into its block or its stream.
HRESULT TCodeMemoDataObject::GetDataHere(FORMATETC* format, STGMEDIUM* medium) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!format || !medium) return E_INVALIDARG;
            // The order of these checks decides which error a request with several faults gets
            // back.
            if (!(format->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM))) return DV_E_TYMED;
            if (format->lindex != -1) return DV_E_LINDEX;
            if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
            if (format->cfFormat != CF_TEXT) return DV_E_FORMATETC;
            std::string text = Selection();
            if (medium->tymed == TYMED_HGLOBAL) {
                if (!medium->hGlobal) return E_INVALIDARG;
                // The caller's block must hold the text plus its NUL: a 5-character selection
                // needs at least 6 bytes.
                if (GlobalSize(medium->hGlobal) < text.size() + 1) return STG_E_MEDIUMFULL;
                char* p = static_cast<char*>(GlobalLock(medium->hGlobal));
                if (!p) return E_OUTOFMEMORY;
                std::memcpy(p, text.c_str(), text.size() + 1);
                GlobalUnlock(medium->hGlobal);
                return S_OK;
            }
            if (medium->tymed == TYMED_ISTREAM) {
                if (!medium->pstm) return E_INVALIDARG;
                ULONG written = 0;
                // The NUL is written too, and a short write is reported as a full medium.
                HRESULT hr = medium->pstm->Write(text.c_str(), ULONG(text.size() + 1), &written);
                if (FAILED(hr)) return hr;
                return written == text.size() + 1 ? S_OK : STG_E_MEDIUMFULL;
            }
            // Reached when format allowed a medium type but the medium passed is of some other
            // type.
            return DV_E_TYMED;
        },
        HRESULT(E_UNEXPECTED));
}

HRESULT TCodeMemoDataObject::QueryGetData(FORMATETC* format) {
    return IsOurTextFormat(format) ? S_OK : DV_E_FORMATETC;
}

// Returning E_NOTIMPL with ptd cleared tells the caller the format given is already canonical.
HRESULT TCodeMemoDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
}

HRESULT TCodeMemoDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = nullptr;
            // Only reading is enumerated, matching SetData, which is not supported.
            if (direction != DATADIR_GET) return E_NOTIMPL;
            *out = new TCodeMemoFormatEnum();
            return S_OK;
        },
        HRESULT(E_OUTOFMEMORY));
}

// ---- format enumerator ----------------------------------------------------------

HRESULT TCodeMemoFormatEnum::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
    // fetched may be null only when a single element is asked for.
    if (!out || (count > 1 && !fetched)) return E_INVALIDARG;
    ULONG n = 0;
    // pos_ is 0 before the single format and 1 after it.
    while (n < count && pos_ < 1) {
        out[n++] = TextFormatEtc(CF_TEXT);
        ++pos_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT TCodeMemoFormatEnum::Skip(ULONG count) {
    // left is how many formats remain (0 or 1). Skip(2) at 0 moves to 1 and returns S_FALSE;
    // Skip(0) returns S_OK.
    ULONG left = pos_ < 1 ? 1 - pos_ : 0;
    pos_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
}

HRESULT TCodeMemoFormatEnum::Reset() {
    pos_ = 0;
    return S_OK;
}

HRESULT TCodeMemoFormatEnum::Clone(IEnumFORMATETC** out) {
    return GuardCallback(
        [&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = new TCodeMemoFormatEnum(pos_);
            return S_OK;
        },
        HRESULT(E_OUTOFMEMORY));
}

// ---- drop source -------------------------------------------------------------

HRESULT TCodeMemoDragSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    // Escape is checked before the button, so pressing Escape cancels even when the button is
    // released in the same poll.
    if (escapePressed) return DRAGDROP_S_CANCEL;
    if (!(keyState & MK_LBUTTON)) return DRAGDROP_S_DROP;
    return S_OK;
}

// ---- reading a drop ----------------------------------------------------------------

bool ReadDroppedText(IDataObject* data, std::string& text) {
    if (!data) return false;
    TDropObj obj;
    // 1 and 2 double as slot numbers in TDropObj; trying 1 first gives Unicode text its
    // preference.
    for (int format : {1, 2}) {
        FORMATETC f = TextFormatEtc(format == 1 ? CF_UNICODETEXT : CF_TEXT);
        STGMEDIUM medium{};
        // A format that is not offered, or whose GetData fails, is skipped without anything to
        // release.
        if (data->QueryGetData(&f) != S_OK || FAILED(data->GetData(&f, &medium))) continue;
        // Only global memory is read; any other medium is released below and the next format is
        // tried.
        bool ok = medium.tymed == TYMED_HGLOBAL && medium.hGlobal;
        if (ok && format == 1) {
            std::wstring w = GlobalText<wchar_t>(medium.hGlobal);
            // The first conversion call measures and the second converts. A failed measure gives
            // 0, which yields an empty text that still counts as a successful read.
            int n =
                w.empty() ? 0 : WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
            std::string& s = obj.Text(format);
            s.resize(size_t(n));
            if (n) WideCharToMultiByte(CP_ACP, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
            obj.Lengths[format] = n;
        } else if (ok) {
            obj.Text(format) = GlobalText<char>(medium.hGlobal);
            obj.Lengths[format] = int(obj.Text(format).size());
        }
        // The medium is released after its text has been copied, whether or not it was usable.
        ReleaseStgMedium(&medium);
        if (ok) {
            text = obj.Text(format).substr(0, size_t(obj.Lengths[format]));
            return true;
        }
    }
    return false;
}

// ---- drop target -------------------------------------------------------------

TCodeMemoDropTarget::~TCodeMemoDropTarget() {
    // Drops any data object still held from an unfinished drag.
    SetData(nullptr);
}

void TCodeMemoDropTarget::SetData(IDataObject* data) {
    // AddRef comes before Release, so passing the object already held cannot free it in between.
    if (data) data->AddRef();
    if (data_) data_->Release();
    data_ = data;
}

// Ctrl asks for a copy, else a move; only what the source allows, and nothing
// into a read-only control.
DWORD TCodeMemoDropTarget::EffectFor(DWORD keyState, DWORD allowed) const {
    // A drag that offers no text format, a detached control, or a read-only control accepts
    // nothing.
    if (!accepted_ || !memo_ || memo_->ReadOnly) return DROPEFFECT_NONE;
    DWORD want = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    if (allowed & want) return want;
    // Falls back to whatever the source allows: Ctrl held with only MOVE allowed gives MOVE.
    if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
    if (allowed & DROPEFFECT_MOVE) return DROPEFFECT_MOVE;
    return DROPEFFECT_NONE;
}

HRESULT TCodeMemoDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
    return GuardCallback(
        [&]() -> HRESULT {
            // A reference is kept for the length of the drag and let go in DragLeave or Drop.
            SetData(data);
            formats_ = 0;
            if (data) {
                FORMATETC u = TextFormatEtc(CF_UNICODETEXT), a = TextFormatEtc(CF_TEXT);
                // Bit 2 marks Unicode text and bit 4 ANSI text; accepted_ below needs at least one
                // of them.
                if (data->QueryGetData(&u) == S_OK) formats_ |= 2;
                if (data->QueryGetData(&a) == S_OK) formats_ |= 4;
            }
            accepted_ = formats_ != 0;
            // With no effect pointer, both copy and move count as allowed.
            DWORD allowed = effect ? *effect : DROPEFFECT_COPY | DROPEFFECT_MOVE;
            if (accepted_ && memo_) memo_->DragCaretTo(POINT{pt.x, pt.y});
            if (effect) *effect = EffectFor(keyState, allowed);
            return S_OK;
        },
        HRESULT(E_UNEXPECTED));
}

// Acceptance comes from DragEnter; this only moves the drop caret and recomputes the effect for
// the current keys.
HRESULT TCodeMemoDropTarget::DragOver(DWORD keyState, POINTL pt, DWORD* effect) {
    return GuardCallback(
        [&]() -> HRESULT {
            DWORD allowed = effect ? *effect : DROPEFFECT_COPY | DROPEFFECT_MOVE;
            if (accepted_ && memo_) memo_->DragCaretTo(POINT{pt.x, pt.y});
            if (effect) *effect = EffectFor(keyState, allowed);
            return S_OK;
        },
        HRESULT(E_UNEXPECTED));
}

HRESULT TCodeMemoDropTarget::DragLeave() {
    return GuardCallback(
        [&]() -> HRESULT {
            // Removes the drop caret that DragEnter and DragOver placed.
            if (memo_) memo_->EndDropCaret();
            accepted_ = false;
            SetData(nullptr);
            return S_OK;
        },
        HRESULT(E_UNEXPECTED));
}

// The text is read from the data parameter, not from the object held since DragEnter.
HRESULT TCodeMemoDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
    return GuardCallback(
        [&]() -> HRESULT {
            DWORD allowed = effect ? *effect : DROPEFFECT_COPY | DROPEFFECT_MOVE;
            DWORD answer = DROPEFFECT_NONE;
            HRESULT result = S_OK;
            if (!data) {
                result = E_FAIL;
            } else {
                if (accepted_ && memo_) memo_->DragCaretTo(POINT{pt.x, pt.y});
                DWORD wanted = EffectFor(keyState, allowed);
                std::string text;
                // The callback runs only for an allowed effect and readable text; it alone can set
                // answer, which otherwise stays DROPEFFECT_NONE.
                if (wanted != DROPEFFECT_NONE && ReadDroppedText(data, text) && callback_)
                    callback_(text, wanted, answer, data);
            }
            // The caret, acceptance and held data are cleared on every path, including a null data
            // object.
            if (memo_) memo_->EndDropCaret();
            accepted_ = false;
            SetData(nullptr);
            if (effect) *effect = answer;
            return result;
        },
        HRESULT(E_UNEXPECTED));
}
