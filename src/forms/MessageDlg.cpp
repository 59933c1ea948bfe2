// The message dialog: a small window built in code with the asked-for buttons.
#include <algorithm>
#include <vector>

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "forms/FormsInstance.h"
#include "forms/Guard.h"
#include "forms/Modal.h"

// When set, MessageDlg calls this instead of showing a window and returns whatever it returns; the
// help context is not passed on.
std::function<int(const std::string&, TMsgDlgType, unsigned)> MessageDlgHook;
// Window class registered on each call to RunMessageDialog and used for the dialog's top-level
// window.
const char* const MessageDlgClassName = "TMessageDialog";

namespace {
// One possible button: its bit in the buttons mask, the modal result it yields (also used as its
// control id), and its caption, where & marks the keyboard accelerator.
struct ButtonDef {
    unsigned bit;
    int result;
    const char* caption;
};
// In the order they appear, left to right.
const ButtonDef kButtons[] = {
    {mbYes, mrYes, "&Yes"},
    {mbNo, mrNo, "&No"},
    {mbOK, mrOK, "OK"},
    {mbCancel, mrCancel, "Cancel"},
    {mbAbort, mrAbort, "&Abort"},
    {mbRetry, mrRetry, "&Retry"},
    {mbIgnore, mrIgnore, "&Ignore"},
    {mbAll, mrAll, "&All"},
    {mbNoToAll, mrNoToAll, "N&o to All"},
    {mbYesToAll, mrYesToAll, "Yes to &All"},
    {mbHelp, 100, "&Help"},
};

// Shared with DlgProc through GWLP_USERDATA: result stays mrNone until a button, Esc or close ends
// the loop; escapeResult is used for Esc and close; defaultId is the id reported for Enter.
struct DlgState {
    int result = mrNone;
    int escapeResult = mrCancel;
    int defaultId = mrOK;
};

LRESULT CALLBACK DlgProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* st = reinterpret_cast<DlgState*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    return GuardCallback(
        [&]() -> LRESULT {
            // Messages sent during CreateWindowExA arrive before the state pointer is stored, so
            // they get default handling.
            if (!st) return DefWindowProcA(wnd, msg, wp, lp);
            switch (msg) {
                case WM_COMMAND: {
                    int id = LOWORD(wp);
                    // An IDCANCEL command when no child has that id comes from Esc and gives the
                    // escape result; otherwise only a button click whose id lies between mrOK and
                    // mrYesToAll sets the result.
                    if (id == IDCANCEL && !GetDlgItem(wnd, IDCANCEL))
                        st->result = st->escapeResult;
                    else if (id >= mrOK && id <= mrYesToAll && HIWORD(wp) == BN_CLICKED)
                        st->result = id;
                    // Every command is swallowed; a command that sets no result leaves the loop
                    // running.
                    return 0;
                }
                // Reporting defaultId makes Enter press the default button.
                case DM_GETDEFID: return MAKELRESULT(st->defaultId, DC_HASDEFID);
                // Closing does not destroy the window here: it only sets the escape result, and
                // RunMessageDialog destroys the window after its loop ends.
                case WM_CLOSE: st->result = st->escapeResult; return 0;
                // Static and button children are painted on the button-face colour, matching the
                // class background brush.
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORBTN:
                    SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
                    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            return DefWindowProcA(wnd, msg, wp, lp);
        },
        LRESULT(0));
}

// Created once per process and kept for all later dialogs: the system message font, or
// DEFAULT_GUI_FONT when the metrics cannot be read.
HFONT MessageFont() {
    static HFONT font = [] {
        NONCLIENTMETRICSA ncm{};
        ncm.cbSize = sizeof(ncm);
        if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0))
            return CreateFontIndirectA(&ncm.lfMessageFont);
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

// Works out the buttons, Esc result and default button; measures the text to size the window;
// builds the children; then pumps messages until DlgState::result is set.
int RunMessageDialog(const std::string& msg, TMsgDlgType type, unsigned buttons) {
    RegisterFormsClass(MessageDlgClassName, DlgProc, 0, GetSysColorBrush(COLOR_BTNFACE));
    // A mask with no button besides Help gets OK, so some button can end the dialog; mbHelp alone
    // becomes mbHelp|mbOK.
    if ((buttons & ~unsigned(mbHelp)) == 0) buttons |= mbOK;
    DlgState st;
    // Esc gives Cancel if present, else No, else OK, else mrCancel; for mbYes|mbNo, Esc yields
    // mrNo.
    st.escapeResult = (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : (buttons & mbOK) ? mrOK : mrCancel;
    // Enter prefers OK, then Yes; failing both, the first chosen button in kButtons order is the
    // default. defs cannot be empty here because of the OK rule above.
    st.defaultId = (buttons & mbOK) ? mrOK : (buttons & mbYes) ? mrYes : mrNone;
    std::vector<const ButtonDef*> defs;
    for (const auto& b : kButtons)
        if (buttons & b.bit) defs.push_back(&b);
    if (st.defaultId == mrNone) st.defaultId = defs.front()->result;

    const char* caption = "";
    LPCSTR icon = nullptr;
    // Kept as a local copy because for mtCustom the window caption points into it until
    // CreateWindowExA has run.
    std::string title = Application->Title;
    switch (type) {
        case mtWarning:
            caption = "Warning";
            icon = IDI_EXCLAMATION;
            break;
        case mtError:
            caption = "Error";
            icon = IDI_HAND;
            break;
        case mtInformation:
            caption = "Information";
            icon = IDI_ASTERISK;
            break;
        case mtConfirmation:
            caption = "Confirm";
            icon = IDI_QUESTION;
            break;
        case mtCustom: caption = title.c_str(); break;
    }

    // Measure the text.
    HFONT font = MessageFont();
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // The text wraps at half the screen width; DT_CALCRECT only measures, filling in right and
    // bottom.
    RECT text{0, 0, GetSystemMetrics(SM_CXSCREEN) / 2, 0};
    DrawTextA(dc, msg.c_str(), static_cast<int>(msg.size()), &text,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);

    // Layout constants in pixels; with no icon the text starts at the left margin.
    const int margin = 12, gap = 8, iconSize = icon ? 32 : 0;
    const int btnW = 75, btnH = 25;
    const int textX = margin + (icon ? iconSize + margin : 0);
    // The text row is at least as tall as the icon, so both can be centred in it.
    const int textH = std::max<int>(static_cast<int>(text.bottom), iconSize);
    // For 3 buttons: 3*75 + 2*8 = 241 pixels.
    const int buttonsW = static_cast<int>(defs.size()) * btnW + static_cast<int>(defs.size() - 1) * gap;
    // The client area takes the wider of the text row and the button row, each with its margins.
    const int clientW = std::max<int>(textX + static_cast<int>(text.right) + margin, buttonsW + 2 * margin);
    const int clientH = margin + textH + margin + btnH + margin;

    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, clientW, clientH};
    // Converts the client size to the full window size for these styles; the window is then
    // centred on the primary screen.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;

    HWND owner = ModalOwner();
    HWND wnd = CreateWindowExA(exStyle, MessageDlgClassName, caption, style, x, y, w, h, owner, nullptr,
                               FormsInstance(), nullptr);
    // If the window cannot be made, the call reports mrCancel.
    if (!wnd) return mrCancel;
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&st));
    // Makes a visible child with the given control id and gives it the message font.
    auto child = [&](const char* cls, const char* txt, DWORD s, int cx, int cy, int cw, int ch, int id) {
        HWND c = CreateWindowExA(0, cls, txt, WS_CHILD | WS_VISIBLE | s, cx, cy, cw, ch, wnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FormsInstance(), nullptr);
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return c;
    };
    if (icon) {
        HWND ic = child("STATIC", "", SS_ICON, margin, margin, iconSize, iconSize, -1);
        SendMessageA(ic, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, icon)), 0);
    }
    // The text is centred vertically within the text row, beside the icon.
    child("STATIC", msg.c_str(), SS_LEFT | SS_NOPREFIX, textX, margin + (textH - text.bottom) / 2, text.right,
          text.bottom, -1);
    // The button row is centred horizontally.
    int bx = (clientW - buttonsW) / 2, by = margin + textH + margin;
    HWND focus = nullptr;
    for (const ButtonDef* b : defs) {
        bool isDefault = b->result == st.defaultId;
        // The control id is the button's modal result, so the WM_COMMAND handler can take the
        // result straight from LOWORD(wParam).
        HWND btn = child("BUTTON", b->caption, WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), bx, by,
                         btnW, btnH, b->result);
        if (isDefault) focus = btn;
        bx += btnW + gap;
    }

    {
        // The other windows of the thread stay disabled while the loop runs, and are enabled again
        // at the end of this block, before the dialog is destroyed.
        TTaskWindowsDisabler disabler(wnd);
        ShowWindow(wnd, SW_SHOW);
        SetForegroundWindow(wnd);
        SetFocus(focus);
        while (st.result == mrNone) {
            // If the application is terminating, the dialog ends as mrCancel instead of waiting
            // for a button.
            if (Application->Terminated()) {
                st.result = mrCancel;
                break;
            }
            Application->HandleMessage();
        }
    }
    // Clearing the pointer before DestroyWindow means messages sent during destruction get default
    // handling.
    SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
    DestroyWindow(wnd);
    // Activation goes back to the owner if that window still exists.
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    return st.result;
}
}  // namespace

int MessageDlg(const std::string& msg, TMsgDlgType type, unsigned buttons, int /*helpCtx*/) {
    if (MessageDlgHook) return MessageDlgHook(msg, type, buttons);
    return RunMessageDialog(msg, type, buttons);
}

// mtCustom uses the application title as the caption and shows no icon.
void ShowMessage(const std::string& msg) {
    MessageDlg(msg, mtCustom, mbOK);
}
