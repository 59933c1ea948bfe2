// The editor control's side of drag and drop: registering its drop target, dragging
// its selection out, taking a drop, dropped files and wheel scrolling.
#include <algorithm>

#include "editor/SyntaxEdControl.h"
#include "forms/Application.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace {

// OLE once for every thread that makes an editor window (drag and drop needs it).
void EnsureOle() {
    thread_local bool done = false;
    if (done) return;
    HRESULT hr = OleInitialize(nullptr);
    done = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
}

std::string SystemMessage(HRESULT hr) {
    char* buf = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(hr), 0, reinterpret_cast<char*>(&buf), 0, nullptr);
    std::string s = buf ? buf : "";
    if (buf) LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    if (s.empty()) s = Format("OLE error %.8x", unsigned(hr));
    return s;
}

}  // namespace

void TCodeMemo::RegisterDropTarget() {
    EnsureOle();
    if (!dropLocked_) {
        CoLockObjectExternal(dropTarget_, TRUE, FALSE);
        dropLocked_ = true;
    }
    RevokeDragDrop(Handle());
    HRESULT hr = RegisterDragDrop(Handle(), dropTarget_);
    dropRegistered_ = SUCCEEDED(hr);
    if (FAILED(hr)) throw EOleSysError(SystemMessage(hr));
}

void TCodeMemo::DestroyWnd() {
    if (dropRegistered_) RevokeDragDrop(Handle());
    dropRegistered_ = false;
    wheel_->SetActive(false);
    TCustomControl::DestroyWnd();
}

// ---- dragging out ------------------------------------------------------------

DWORD TCodeMemo::StartDrag() {
    dragArmed_ = false;  // the press that armed it is used up
    if (dragData_ || SelLength() == 0) return DROPEFFECT_NONE;
    EnsureOle();
    auto* data = new TCodeMemoDataObject(this);
    auto* source = new TCodeMemoDragSource();
    dragData_ = data;
    droppedOnSelf_ = false;
    DWORD effect = DROPEFFECT_NONE;
    DWORD allowed = ReadOnly ? DROPEFFECT_COPY : DROPEFFECT_COPY | DROPEFFECT_MOVE;
    HRESULT hr = DoDragDrop(data, source, allowed, &effect);
    dragData_ = nullptr;
    data->Detach();
    data->Release();
    source->Release();
    if (hr != DRAGDROP_S_DROP) return DROPEFFECT_NONE;
    // A move into another window takes the text away from here.
    if ((effect & DROPEFFECT_MOVE) && !droppedOnSelf_ && !ReadOnly && SelLength() > 0) {
        undo_->BeginGroup(11);
        Msg(SEM_REPLACESEL, 0, 0);
        undo_->EndGroup(11);
    }
    return effect;
}

// ---- the drop caret ------------------------------------------------------------

void TCodeMemo::DragCaretTo(POINT screen) {
    if (!HandleAllocated()) return;
    ScreenToClient(Handle(), &screen);
    int32_t pos = PointToPos(screen.x, screen.y);
    if (pos == dropPos_ && dropMarker_) return;
    dropPos_ = pos;
    dropMarker_ = pos >= 0;
    if (GetFocus() == Handle()) HideOwnCaret();
    if (dropMarker_)
        PlaceCaret();
    else if (GetFocus() != Handle() && caretHeight_) {
        DestroyCaret();
        caretHeight_ = 0;
    }
}

void TCodeMemo::EndDropCaret() {
    dropMarker_ = false;
    dropPos_ = -1;
    if (!HandleAllocated()) return;
    if (GetFocus() == Handle()) {
        PlaceCaret();
    } else if (caretHeight_) {
        DestroyCaret();
        caretHeight_ = 0;
    }
}

// ---- taking a drop ------------------------------------------------------------------

// Moves or copies dropped text to the drop position as one undo step. Only our own
// drag moves text within the control: then the selection goes and a drop position
// after it moves back by its length. Text from elsewhere goes in where it was dropped.
void TCodeMemo::DropText(const std::string& text, DWORD effect, DWORD& answer, IDataObject* source) {
    answer = DROPEFFECT_NONE;
    if (GetCapture() == Handle()) ReleaseCapture();
    bool own = source && source == dragData_;
    int32_t from = std::min(store_.Anchor(), store_.Caret()), to = std::max(store_.Anchor(), store_.Caret());
    int32_t pos = dropPos_;
    if (pos < 0 || ReadOnly || text.empty()) return;
    if (own && from != to && pos >= from && pos <= to) {
        // Dropped onto its own selection: nothing changes and the source removes nothing.
        Msg(WM_SETREDRAW, 1);
        return;
    }
    bool move = (effect & DROPEFFECT_MOVE) != 0;
    if (!move && !(effect & DROPEFFECT_COPY)) return;
    undo_->BeginGroup(11);
    if (move && own) {
        if (from < pos) pos = std::max(from, pos - (to - from));
        Msg(SEM_REPLACESEL, 0, 0);
        droppedOnSelf_ = true;
    }
    Select(pos, pos);
    Msg(SEM_REPLACESEL, 0, LPARAM(text.c_str()));
    undo_->EndGroup(11);
    answer = move ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
}

// ---- dropped files -------------------------------------------------------------------

std::string DroppedFileName(HDROP drop, UINT index) {
    UINT len = DragQueryFileW(drop, index, nullptr, 0);
    std::wstring wide(size_t(len) + 1, L'\0');
    wide.resize(DragQueryFileW(drop, index, wide.data(), len + 1));
    auto narrow = [](const std::wstring& w, BOOL* lossy) {
        int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, lossy);
        std::string s(size_t(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, w.c_str(), int(w.size()), s.data(), n, nullptr, lossy);
        return s;
    };
    BOOL lossy = FALSE;
    std::string name = narrow(wide, &lossy);
    if (!lossy) return name;
    // Characters the code page lacks (those above U+FFFF among them): the file's short
    // name, which is plain ASCII, opens the same file.
    DWORD shortLen = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (shortLen == 0) return name;
    std::wstring shortName(shortLen, L'\0');
    shortName.resize(GetShortPathNameW(wide.c_str(), shortName.data(), shortLen));
    BOOL shortLossy = FALSE;
    std::string alias = narrow(shortName, &shortLossy);
    return shortLossy || alias.empty() ? name : alias;
}

bool TCodeMemo::OpenDroppedFiles(TStrings& files) {
    int first = 0;
    while (first < files.Count() && files.Get(first).empty())
        ++first;
    if (first == files.Count()) return false;
    std::string name = files.Get(first);
    std::string problem;
    DWORD attrs = GetFileAttributesA(name.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        problem = Format("File '%s' cannot be opened for reading", name);
    else if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        problem = Format("'%s' is a folder; only files can be opened", name);
    else
        try {
            LoadFromFile(name);
            return true;
        } catch (const Exception& e) {
            problem = e.Message;
        }
    Application->MessageBox(problem, "Dropped file", MB_OK | MB_ICONERROR);
    return false;
}

// ---- wheel -------------------------------------------------------------------------

void TCodeMemo::WheelScroll(bool page, int lines) {
    if (page) lines *= std::max(visibleRows_, 1);
    Msg(EM_LINESCROLL, 0, lines);
}
