// The platform's floor for FTP transfers: the internet client library alone, the
// same block size as TvxFTP, no window and no message processing between blocks.
// Usage: wininet_floor <port> <user> <password> <remote name> <local file>
#include <windows.h>

#include "BenchClock.h"
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/vxFTP.h"

namespace {
// This is the client's own block size, so each library call moves as many bytes as one TvxFTP
// block and the two programs compare like for like.
constexpr DWORD Block = TvxFTP::TransferBlockSize;
// RELOAD and NO_CACHE_WRITE keep the library's cache out of both directions, and binary type
// passes the bytes unchanged.
constexpr DWORD Flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | FTP_TRANSFER_TYPE_BINARY;

// bytes is reset to 0 and then summed over the blocks. The loop ends on a read that fails or on
// one returning zero bytes, the end of the remote file.
bool Download(HINTERNET connect, const char* remote, const char* local, double& bytes) {
    HINTERNET f = FtpOpenFileA(connect, remote, GENERIC_READ, Flags, 0);
    if (!f) return false;
    HANDLE out = CreateFileA(local, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::unique_ptr<char[]> buf(new char[Block]);
    DWORD got = 0, written = 0;
    bytes = 0;
    while (InternetReadFile(f, buf.get(), Block, &got) && got > 0) {
        WriteFile(out, buf.get(), got, &written, nullptr);
        bytes += got;
    }
    CloseHandle(out);
    InternetCloseHandle(f);
    return true;
}

// Returns false when the local file cannot be opened, when the remote file cannot be created, or
// on the first write that fails or writes fewer bytes than were read.
bool Upload(HINTERNET connect, const char* local, const char* remote) {
    HANDLE in = CreateFileA(local, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HINTERNET f = FtpOpenFileA(connect, remote, GENERIC_WRITE, Flags, 0);
    if (!f) return false;
    std::unique_ptr<char[]> buf(new char[Block]);
    DWORD got = 0, written = 0;
    bool ok = true;
    while (ReadFile(in, buf.get(), Block, &got, nullptr) && got > 0)
        if (!InternetWriteFile(f, buf.get(), got, &written) || written != got) {
            ok = false;
            break;
        }
    CloseHandle(in);
    InternetCloseHandle(f);
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: wininet_floor port user password remote-name local-file\n");
        return 2;
    }
    HINTERNET session = InternetOpenA("floor", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connect = InternetConnectA(session, "127.0.0.1", INTERNET_PORT(std::atoi(argv[1])), argv[2], argv[3],
                                         INTERNET_SERVICE_FTP, 0, 0);
    if (!connect) {
        std::fprintf(stderr, "cannot connect: %lu\n", GetLastError());
        return 1;
    }
    // The upload goes to the remote name plus ".floor", so the file just downloaded is not
    // replaced on the server.
    const std::string up = std::string(argv[4]) + ".floor";
    double bytes = 0;
    double t0 = Seconds();
    bool got = Download(connect, argv[4], argv[5], bytes);
    double t1 = Seconds();
    bool put = Upload(connect, argv[5], up.c_str());
    double t2 = Seconds();
    // Both rates divide the downloaded byte count, since the upload sends that same local file
    // back. For example, 100e6 bytes in 0.5 s gives 200.0 MB/s.
    std::printf("floor download %.1f MB/s (%s)\n", bytes / 1e6 / (t1 - t0), got ? "ok" : "FAILED");
    std::printf("floor upload %.1f MB/s (%s)\n", bytes / 1e6 / (t2 - t1), put ? "ok" : "FAILED");
    InternetCloseHandle(connect);
    InternetCloseHandle(session);
    return got && put ? 0 : 1;
}
