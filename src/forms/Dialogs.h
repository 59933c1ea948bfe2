// Message dialogs. Windows has no All button, so the message dialog is a small
// window of our own built in code. Tests answer dialogs through MessageDlgHook.
#pragma once
#include <functional>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set: an OR of these bits.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};
constexpr unsigned mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr unsigned mbOKCancel = mbOK | mbCancel;
constexpr unsigned mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// Modal results (the first seven equal the IDOK... dialog answers).
using TModalResult = int;
enum : TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrOK = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Shows the dialog modally and returns the mr value of the button pressed
// (Escape or closing gives mrCancel, or mrNo/mrOK when there is no Cancel button).
int MessageDlg(const std::string& msg, TMsgDlgType type, unsigned buttons, int helpCtx = 0);
// A message dialog with an OK button and no icon (the application's title as caption).
void ShowMessage(const std::string& msg);

// When assigned, answers MessageDlg and ShowMessage instead of showing the dialog.
extern std::function<int(const std::string& msg, TMsgDlgType type, unsigned buttons)> MessageDlgHook;

// The window class of the message dialog, for tests that drive the real one.
extern const char* const MessageDlgClassName;
