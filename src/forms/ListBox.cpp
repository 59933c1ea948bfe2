/*
 * Keeps list box and combo box items either in the live window or, while there is no window, in a
 * stored string list, so Items works before the window is created and after it is destroyed.
 * TListItems chooses the store on every TStrings call by whether the control has a handle, and it
 * sends the message numbers from its Messages table. CreateWnd moves the stored items and the
 * remembered selection into the new window. DestroyWnd copies them back out before the base class
 * destroys the window, so a recreated window starts with the same contents.
 */
#include "forms/ListBox.h"

#include "rtl/Exceptions.h"

namespace {
// Both tables list their messages in the order of the Messages fields; the combo box uses the
// messages for its list part.
const TListItems::Messages kListBoxMsgs{LB_GETCOUNT,     LB_GETTEXTLEN,   LB_GETTEXT,     LB_INSERTSTRING,
                                        LB_DELETESTRING, LB_RESETCONTENT, LB_GETITEMDATA, LB_SETITEMDATA};
const TListItems::Messages kComboMsgs{CB_GETCOUNT,     CB_GETLBTEXTLEN, CB_GETLBTEXT,   CB_INSERTSTRING,
                                      CB_DELETESTRING, CB_RESETCONTENT, CB_GETITEMDATA, CB_SETITEMDATA};
}  // namespace

HWND TListItems::Wnd() const {
    // With no handle, the stored list holds the items.
    return control_->HandleAllocated() ? control_->Handle() : nullptr;
}

void TListItems::Check(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

int TListItems::Count() const {
    HWND wnd = Wnd();
    return wnd ? static_cast<int>(SendMessageA(wnd, msgs_.count, 0, 0)) : stored_.Count();
}

std::string TListItems::Get(int index) const {
    HWND wnd = Wnd();
    if (!wnd) return stored_.Get(index);
    Check(index);
    int len = static_cast<int>(SendMessageA(wnd, msgs_.getTextLen, index, 0));
    // The buffer has one extra character for the terminating zero that the window writes; a
    // negative length (an error) gives an empty buffer.
    std::string s(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
    len = static_cast<int>(SendMessageA(wnd, msgs_.getText, index, reinterpret_cast<LPARAM>(s.data())));
    // The string is trimmed to the count the window copied, which drops the terminator.
    s.resize(static_cast<size_t>(len > 0 ? len : 0));
    return s;
}

TObject* TListItems::GetObject(int index) const {
    HWND wnd = Wnd();
    if (!wnd) return stored_.GetObject(index);
    Check(index);
    return reinterpret_cast<TObject*>(SendMessageA(wnd, msgs_.getData, index, 0));
}

void TListItems::PutObject(int index, TObject* obj) {
    HWND wnd = Wnd();
    if (!wnd) {
        stored_.PutObject(index, obj);
        return;
    }
    Check(index);
    SendMessageA(wnd, msgs_.setData, index, reinterpret_cast<LPARAM>(obj));
}

void TListItems::Insert(int index, const std::string& s) {
    HWND wnd = Wnd();
    if (!wnd) {
        stored_.Insert(index, s);
        return;
    }
    // Unlike Check, this test accepts an index equal to Count, which appends the item.
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    LRESULT r = SendMessageA(wnd, msgs_.insert, index, reinterpret_cast<LPARAM>(s.c_str()));
    // A negative result is the insert message's error or out-of-space code.
    if (r < 0) throw EOutOfMemory("Insufficient space for the list item");
}

void TListItems::Delete(int index) {
    HWND wnd = Wnd();
    if (!wnd) {
        stored_.Delete(index);
        return;
    }
    Check(index);
    SendMessageA(wnd, msgs_.del, index, 0);
}

void TListItems::Clear() {
    if (HWND wnd = Wnd())
        SendMessageA(wnd, msgs_.reset, 0, 0);
    else
        stored_.Clear();
}

void TListItems::LoadInto(HWND wnd) {
    for (int i = 0; i < stored_.Count(); ++i) {
        // Index -1 appends at the end, and the insert messages never sort, so row i matches stored
        // item i when its data is set on the next line.
        SendMessageA(wnd, msgs_.insert, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(stored_.Get(i).c_str()));
        SendMessageA(wnd, msgs_.setData, i, reinterpret_cast<LPARAM>(stored_.GetObject(i)));
    }
    // The window now holds the items; stored_ is cleared so that no second copy stays behind while
    // Wnd routes calls to the window.
    stored_.Clear();
}

void TListItems::SaveFrom(HWND wnd) {
    TStringList saved;
    // Get and GetObject still read from the window here, because DestroyWnd calls this while the
    // handle is still allocated.
    int n = static_cast<int>(SendMessageA(wnd, msgs_.count, 0, 0));
    for (int i = 0; i < n; ++i)
        saved.AddObject(Get(i), GetObject(i));
    stored_.Clear();
    for (int i = 0; i < saved.Count(); ++i)
        stored_.AddObject(saved.Get(i), saved.GetObject(i));
}

// ---- TListBox ----

TListBox::TListBox(TComponent* owner) : TWinControl(owner), Items(this, kListBoxMsgs) {
    width_ = 121;
    height_ = 97;
    color_ = clWindow;
}

void TListBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.BaseClassName = "LISTBOX";
    p.Style |= WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | (Sorted ? LBS_SORT : 0);
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TListBox::CreateWnd() {
    TWinControl::CreateWnd();
    Items.LoadInto(Handle());
    // Puts back the selection remembered from the previous window; -1 clears it.
    SendMessageA(Handle(), LB_SETCURSEL, itemIndex_, 0);
}

void TListBox::DestroyWnd() {
    // The selection is taken before the window goes so that CreateWnd can restore it.
    itemIndex_ = ItemIndex();
    Items.SaveFrom(Handle());
    TWinControl::DestroyWnd();
}

int TListBox::ItemIndex() const {
    if (!HandleAllocated()) return itemIndex_;
    // The window returns -1 when nothing is selected.
    return static_cast<int>(SendMessageA(const_cast<TListBox*>(this)->Handle(), LB_GETCURSEL, 0, 0));
}

void TListBox::SetItemIndex(int index) {
    itemIndex_ = index;
    if (HandleAllocated()) SendMessageA(Handle(), LB_SETCURSEL, index, 0);
}

void TListBox::CommandNotify(WORD code) {
    // A selection change maps to Click and a double click to DblClick; every other notification is
    // ignored.
    if (code == LBN_SELCHANGE)
        Click();
    else if (code == LBN_DBLCLK)
        DblClick();
}

// ---- TComboBox ----

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), Items(this, kComboMsgs) {
    width_ = 145;
    height_ = 21;
    color_ = clWindow;
}

void TComboBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.BaseClassName = "COMBOBOX";
    p.Style |= WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL | (Sorted ? CBS_SORT : 0) |
               (Style == csDropDownList ? CBS_DROPDOWNLIST
                : Style == csSimple     ? CBS_SIMPLE
                                        : CBS_DROPDOWN);
    // The window's height includes the drop-down list.
    if (Style != csSimple) p.Height = height_ + DropDownCount * 16;
}

void TComboBox::CreateWnd() {
    std::string text = text_;
    TWinControl::CreateWnd();
    Items.LoadInto(Handle());
    // Limits only the edit part; 0 leaves the window's default limit.
    if (MaxLength > 0) SendMessageA(Handle(), CB_LIMITTEXT, MaxLength, 0);
    // A remembered item selection takes precedence over the saved text, and a drop-down list never
    // gets free text because it has no edit part.
    if (itemIndex_ >= 0)
        SendMessageA(Handle(), CB_SETCURSEL, itemIndex_, 0);
    else if (Style != csDropDownList)
        SetWindowTextA(Handle(), text.c_str());
}

void TComboBox::DestroyWnd() {
    itemIndex_ = ItemIndex();
    Items.SaveFrom(Handle());
    TWinControl::DestroyWnd();
}

void TComboBox::BoundsChanged() {
    // The window's height set here is that of the open list; the closed box
    // keeps its own height.
    if (HandleAllocated() && Style != csSimple) {
        // With height_ 21 and DropDownCount 8, the window is set to 21 + 128 = 149 pixels high;
        // height_ is saved and put back so the closed height survives the resize.
        int closed = height_;
        SetWindowPos(Handle(), nullptr, left_, top_, width_, height_ + DropDownCount * 16,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        height_ = closed;
        // The base BoundsChanged is skipped on this path, so the parent's alignment is requested
        // directly.
        if (align_ != alNone) RequestParentAlign();
        return;
    }
    TWinControl::BoundsChanged();
}

int TComboBox::ItemIndex() const {
    if (!HandleAllocated()) return itemIndex_;
    return static_cast<int>(SendMessageA(const_cast<TComboBox*>(this)->Handle(), CB_GETCURSEL, 0, 0));
}

void TComboBox::SetItemIndex(int index) {
    itemIndex_ = index;
    if (HandleAllocated()) SendMessageA(Handle(), CB_SETCURSEL, index, 0);
}

void TComboBox::CommandNotify(WORD code) {
    if (code == CBN_EDITCHANGE) {
        if (OnChange) OnChange(this);
    } else if (code == CBN_SELCHANGE) {
        // The edit part shows the new item only after this notification.
        int i = ItemIndex();
        if (i >= 0 && Style != csDropDownList) SetWindowTextA(Handle(), Items.Get(i).c_str());
        Click();
        // OnChange also fires for a chosen item, after Click.
        if (OnChange) OnChange(this);
    }
}
