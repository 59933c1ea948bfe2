// Times one download and one upload of a file through TvxFTP.
// Usage: ftpclient_bench <port> <user> <password> <remote name> <local file>
#include <windows.h>

#include "BenchClock.h"

#include <cstdio>
#include <cstdlib>

#include "forms/Application.h"
#include "forms/Dialogs.h"
#include "rtl/Files.h"
#include "client/vxFTP.h"

// The local file written by the download is also the upload's source, and its size after the
// download sets the megabytes for both rates. For example, 50 MB received in 2 s prints 25.0 MB/s.
// The exit status is 0 only when both transfers report success.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: ftpclient_bench port user password remote-name local-file\n");
        return 2;
    }
    // Messages routed through this hook are printed to stderr and answered with OK, so the run
    // does not stop for a dialog.
    MessageDlgHook = [](const std::string& msg, TMsgDlgType, unsigned) {
        std::fprintf(stderr, "dialog: %s\n", msg.c_str());
        return int(mrOK);
    };
    TvxFTP ftp;
    ftp.sServer = "127.0.0.1";
    ftp.Port = uint16_t(std::atoi(argv[1]));
    ftp.sUserID = argv[2];
    ftp.sPassword = argv[3];
    std::string remote = argv[4], local = argv[5];
    if (!ftp.Connect()) {
        std::fprintf(stderr, "%s\n", ftp.StatusMsg().c_str());
        return 1;
    }
    // The listing runs before t0, so its cost stays out of both timings.
    ftp.ListFiles("*");
    double t0 = Seconds();
    bool got = ftp.ReceiveFile(local, remote);
    double t1 = Seconds();
    bool put = ftp.SendFile(local, remote + ".up");
    double t2 = Seconds();
    double mb = double(FileSizeByName(local)) / 1e6;
    std::printf("TvxFTP download %.1f MB/s (%s)\n", mb / (t1 - t0), got ? "ok" : "FAILED");
    std::printf("TvxFTP upload %.1f MB/s (%s)\n", mb / (t2 - t1), put ? "ok" : "FAILED");
    ftp.Disconnect();
    return got && put ? 0 : 1;
}
