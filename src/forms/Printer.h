// A document on the default printer: its device context, opened pages and the end of
// the job, owned by one scope object.
#pragma once
#include <string>

#include "forms/Win32.h"

class TPrinterDoc {
public:
    // Starts a job on the default printer; raises Exception "No printer is installed"
    // when there is none, and "The printer refused the job" when it cannot start.
    explicit TPrinterDoc(const std::string& title);
    ~TPrinterDoc();
    TPrinterDoc(const TPrinterDoc&) = delete;
    TPrinterDoc& operator=(const TPrinterDoc&) = delete;

    HDC DC() const { return dc_; }
    void BeginPage();
    void EndPage();
    // Abandons the job (the destructor then does not end it).
    void Abort();

private:
    HDC dc_ = nullptr;
    bool started_ = false;
    bool inPage_ = false;
};

// The default printer's device context (the caller deletes it), nullptr when there is none.
HDC DefaultPrinterDC();
