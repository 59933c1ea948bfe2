/*
 * Gets the default printer's DC from PrintDlgA with PD_RETURNDEFAULT, which shows no dialog.
 * TPrinterDoc owns that DC and its job: the constructor starts the document, and BeginPage and
 * EndPage bracket each page. The destructor closes any open page, ends the job unless Abort ran,
 * and deletes the DC.
 */
#include "forms/Printer.h"

#include <commdlg.h>

#include "rtl/Exceptions.h"

HDC DefaultPrinterDC() {
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
    if (!PrintDlgA(&pd)) return nullptr;
    // Only the DC is handed out, so the returned DEVMODE and DEVNAMES blocks are freed here.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    return pd.hDC;
}

TPrinterDoc::TPrinterDoc(const std::string& title) {
    dc_ = DefaultPrinterDC();
    if (!dc_) throw Exception("No printer is installed");
    DOCINFOA di{};
    di.cbSize = sizeof di;
    di.lpszDocName = title.c_str();
    if (StartDocA(dc_, &di) <= 0) {
        // The DC is freed before throwing, because the destructor does not run when a constructor
        // throws.
        DeleteDC(dc_);
        dc_ = nullptr;
        throw Exception("The printer refused the job");
    }
    started_ = true;
}

TPrinterDoc::~TPrinterDoc() {
    if (inPage_) ::EndPage(dc_);
    if (started_) EndDoc(dc_);
    if (dc_) DeleteDC(dc_);
}

void TPrinterDoc::BeginPage() {
    if (StartPage(dc_) > 0) inPage_ = true;
}

void TPrinterDoc::EndPage() {
    if (inPage_) ::EndPage(dc_);
    inPage_ = false;
}

void TPrinterDoc::Abort() {
    if (started_) AbortDoc(dc_);
    started_ = inPage_ = false;
}
