// TvxFTPDlg: makes the FTP window for one session and shows it modally.
#pragma once
#include <string>

#include "rtl/Component.h"

enum TFileViewStyle { fvsList, fvsReport };

class TvxFTPDlg : public TComponent {
public:
    explicit TvxFTPDlg(TComponent* owner = nullptr) : TComponent(owner) {}
    std::string InitialLocalDir, InitialRemoteDir;
    std::string WindowCaption = "Quorin Pro FTP Client";
    int DlgWidth = 565, DlgHeight = 430;
    std::string Server, UserID, Password;
    TFileViewStyle ViewStyle = fvsReport;
    // True when the window closed with OK.
    bool Execute();
    const char* ClassName() const override { return "TvxFTPDlg"; }
};
