/*
 * Implements the editor's owner-drawn template pick list. Popup reads the editor's templates,
 * measures each description and keyword with the normal and bold fonts that MakeFonts creates
 * once, and sizes and places the list by the caret before focusing it. DrawItem then paints the
 * two columns at offsets taken from those measured widths. Enter or a double-click inserts the
 * chosen template through Choose, while Escape or losing the focus only hides the list. The list
 * owns both fonts and deletes them in its destructor.
 */
#include "editor/SyntaxEdPickList.h"

#include <algorithm>

#include "editor/SyntaxEdControl.h"

TTemplatePickList::TTemplatePickList(TCodeMemo* editor) : TListBox(editor), editor_(editor) {
    // The list draws with its own Arial 8 font rather than the editor's, stays hidden until Popup
    // and lives as a child of the editor window.
    ParentFont = false;
    Font.SetName("Arial");
    Font.SetSize(8);
    SetVisible(false);
    SetParent(editor);
}

TTemplatePickList::~TTemplatePickList() {
    if (normal_) DeleteObject(normal_);
    if (bold_) DeleteObject(bold_);
}

void TTemplatePickList::CreateParams(TCreateParams& params) {
    TListBox::CreateParams(params);
    // LBS_SORT is removed so items keep the order of the editor's template list.
    params.Style |= LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOTIFY | WS_BORDER | WS_VSCROLL;
    params.Style &= ~DWORD(LBS_SORT);
    params.ExStyle &= ~DWORD(WS_EX_CLIENTEDGE);
}

// The fonts are created only on the first call; later calls return at once. The height is negative
// to request a character height in pixels. For example, 8 points at 96 dpi gives -MulDiv(8, 96,
// 72) = -11. The item height is the bold "Wy" extent plus 2.
void TTemplatePickList::MakeFonts() {
    if (normal_) return;
    HDC dc = GetDC(nullptr);
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(Font.Size(), GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(lf.lfFaceName, Font.Name().c_str(), LF_FACESIZE);
    normal_ = CreateFontIndirectA(&lf);
    lf.lfWeight = FW_BOLD;
    bold_ = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, bold_);
    SIZE sz{};
    GetTextExtentPoint32A(dc, "Wy", 2, &sz);
    itemHeight_ = sz.cy + 2;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

void TTemplatePickList::Popup() {
    TStringList* templates = editor_->Templates().Templates();
    // With no template list, nothing is filled or shown.
    if (!templates) return;
    MakeFonts();
    Items.Clear();
    Hide();
    HDC dc = GetDC(nullptr);
    widestDescription_ = widestKeyword_ = 0;
    for (int i = 0; i < templates->Count(); ++i) {
        auto* rec = static_cast<TTemplateRecord*>(templates->GetObject(i));
        // An item without a template record gets an empty description; the keyword is the list
        // string itself.
        std::string desc = rec ? rec->Description : std::string(), key = templates->Get(i);
        SIZE sz{};
        HGDIOBJ old = SelectObject(dc, normal_);
        GetTextExtentPoint32A(dc, desc.c_str(), int(desc.size()), &sz);
        widestDescription_ = std::max(widestDescription_, int(sz.cx));
        SelectObject(dc, bold_);
        GetTextExtentPoint32A(dc, key.c_str(), int(key.size()), &sz);
        widestKeyword_ = std::max(widestKeyword_, int(sz.cx));
        SelectObject(dc, old);
        // Each item text is "description TAB keyword"; DrawItem splits it again at the first tab.
        Items.Add(desc + "\t" + key);
    }
    ReleaseDC(nullptr, dc);
    // Under the caret's row when the list fits below it, else above it.
    int32_t caret = editor_->Store().Caret();
    POINT pt{};
    SendMessageA(editor_->Handle(), EM_POSFROMCHAR, WPARAM(&pt), caret);
    int rh = editor_->RowHeight();
    // Before the list has a height, it takes 8 rows plus 4 pixels. With an item height of 15, that
    // is 124.
    int h = Height() > 0 ? Height() : 8 * itemHeight_ + 4;
    // For example, with the caret row at y = 200, h = 124 and a client height of 300, the list
    // does not fit below (324 ≥ 300), so it goes above at top = 76. Otherwise it starts one row
    // height below the caret's row.
    int top = pt.y + h < editor_->ClientHeight() ? pt.y + rh : pt.y - h;
    // The extra 48 pixels cover the 24-pixel column gap that DrawItem uses and leave 24 more.
    int width = widestDescription_ + widestKeyword_ + 48;
    int left = std::max(int(pt.x), 0);
    // A list that would overrun the editor's right edge is moved left, with a further 24 pixels of
    // room, but never past x = 0.
    if (left + width > editor_->ClientWidth()) left = std::max(editor_->ClientWidth() - width - 24, 0);
    SetBounds(left, top, width, h);
    if (Items.Count() > 0) SetItemIndex(0);
    Show();
    // HWND_TOP raises the list above the editor's other child windows without moving or resizing
    // it.
    SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus();
}

void TTemplatePickList::Choose() {
    int i = ItemIndex();
    // ChooseItem is given the whole item text, description and keyword together.
    if (i >= 0) editor_->Templates().ChooseItem(Items.Get(i));
    Hide();
    editor_->SetFocus();
}

void TTemplatePickList::DrawItem(const DRAWITEMSTRUCT& d) {
    // itemID arrives as -1 when an empty list draws its focus; that case paints nothing.
    if (int(d.itemID) < 0) return;
    MakeFonts();
    std::string text = Items.Get(int(d.itemID));
    size_t tab = text.find('\t');
    std::string desc = text.substr(0, tab), key = tab == std::string::npos ? std::string() : text.substr(tab + 1);
    bool selected = (d.itemState & ODS_SELECTED) != 0;
    COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    COLORREF fore = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HDC dc = d.hDC;
    COLORREF oldBk = SetBkColor(dc, back);
    // ETO_OPAQUE with no text fills the item rectangle with the background colour. Transparent
    // mode then keeps the text from painting its own background.
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &d.rcItem, nullptr, 0, nullptr);
    COLORREF oldFg = SetTextColor(dc, fore);
    int mode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, normal_);
    TextOutA(dc, d.rcItem.left + 2, d.rcItem.top + 1, desc.c_str(), int(desc.size()));
    SelectObject(dc, bold_);
    // The keyword column starts at the widest description plus 24, so every keyword lines up.
    TextOutA(dc, d.rcItem.left + widestDescription_ + 24, d.rcItem.top + 1, key.c_str(), int(key.size()));
    SelectObject(dc, old);
    // Background mode, text colour and background colour are restored in reverse order, returning
    // the device context as it came.
    SetBkMode(dc, mode);
    SetTextColor(dc, oldFg);
    SetBkColor(dc, oldBk);
}

void TTemplatePickList::WndProc(TMessage& m) {
    // The base handler runs first, so its dialog code is kept and only DLGC_WANTMESSAGE is added.
    // WM_GETDLGCODE's LParam points to the pending MSG, or is null.
    TListBox::WndProc(m);
    // Enter chooses and Escape closes the list: the dialog manager must not take them.
    const MSG* msg = reinterpret_cast<const MSG*>(m.LParam);
    if (m.Msg == WM_GETDLGCODE && msg && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        m.Result |= DLGC_WANTMESSAGE;
}

void TTemplatePickList::KeyDown(WORD& key, TShiftState shift) {
    if (key == VK_RETURN) {
        // The key is zeroed so neither the base list box nor the form acts on it again.
        key = 0;
        Choose();
        return;
    }
    if (key == VK_ESCAPE) {
        key = 0;
        Hide();
        editor_->SetFocus();
        return;
    }
    TListBox::KeyDown(key, shift);
}

void TTemplatePickList::DblClick() {
    TListBox::DblClick();
    Choose();
}

void TTemplatePickList::DoExit() {
    // Losing the focus hides the list without inserting anything.
    TListBox::DoExit();
    Hide();
}
