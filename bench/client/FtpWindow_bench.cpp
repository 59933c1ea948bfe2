// What the FTP window's progress display adds to a transfer: the same download
// and upload through the window's connection with its progress events detached
// and attached (they update the status bar and the progress bar), alternated,
// best of three each.
// Usage: ftpwindow_bench <port> <user> <password> <remote name> <local folder>
#include <windows.h>

#include "BenchClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "QuorinFtp/dlgFTP.h"
#include "client/vxFTP.h"
#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "rtl/Files.h"

namespace {
void Setup(TvxFTP& ftp, char** argv) {
    ftp.sServer = "127.0.0.1";
    ftp.Port = uint16_t(std::atoi(argv[1]));
    ftp.sUserID = argv[2];
    ftp.sPassword = argv[3];
}

// Seconds for one download and one upload.
std::pair<double, double> Transfer(TvxFTP& ftp, const std::string& remote, const std::string& local,
                                   const std::string& upName) {
    ftp.ListFiles("*");
    const double t0 = Seconds();
    const bool got = ftp.ReceiveFile(local, remote);
    const double t1 = Seconds();
    const bool put = ftp.SendFile(local, upName);
    const double t2 = Seconds();
    if (!got || !put) {
        std::fprintf(stderr, "transfer failed: %s\n", ftp.StatusMsg().c_str());
        std::exit(1);  // no figures for work not done
    }
    return {t1 - t0, t2 - t1};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: ftpwindow_bench port user password remote-name local-folder\n");
        return 2;
    }
    MessageDlgHook = [](const std::string& msg, TMsgDlgType, unsigned) {
        std::fprintf(stderr, "dialog: %s\n", msg.c_str());
        return int(mrOK);
    };
    const std::string remote = argv[4], folder = argv[5];
    TfrmDlgFTP window(nullptr);
    window.InitialLocalDir = folder;
    Setup(*window.vxFTP, argv);
    window.Show();  // connects on its first activation
    for (int i = 0; i < 500 && !window.vxFTP->Connected(); ++i) {
        Application->ProcessMessages();
        Sleep(10);
    }
    if (!window.vxFTP->Connected()) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    double bareDown = 1e9, bareUp = 1e9, winDown = 1e9, winUp = 1e9;
    for (int round = 0; round < 3; ++round) {
        TvxFTP& ftp = *window.vxFTP;
        auto receive = std::move(ftp.OnReceiveFileStatus);
        auto send = std::move(ftp.OnSendFileStatus);
        ftp.OnReceiveFileStatus = nullptr;
        ftp.OnSendFileStatus = nullptr;
        auto [d1, u1] = Transfer(ftp, remote, folder + "\\bare.bin", "bare.up");
        ftp.OnReceiveFileStatus = std::move(receive);
        ftp.OnSendFileStatus = std::move(send);
        auto [d2, u2] = Transfer(ftp, remote, folder + "\\window.bin", "window.up");
        std::printf("round %d: without progress %.3f s / %.3f s, with %.3f s / %.3f s\n", round, d1, u1, d2, u2);
        bareDown = std::min(bareDown, d1), bareUp = std::min(bareUp, u1);
        winDown = std::min(winDown, d2), winUp = std::min(winUp, u2);
    }
    std::printf("window progress overhead: download %+.1f %%, upload %+.1f %%\n", (winDown / bareDown - 1) * 100,
                (winUp / bareUp - 1) * 100);
    window.Close();
    return 0;
}
