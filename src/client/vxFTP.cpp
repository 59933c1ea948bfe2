#include "client/vxFTP.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "forms/Application.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "rtl/UpdateScope.h"
#include "client/vxFTPPaths.h"
#include "client/vxFTPWorker.h"
#include "forms/Dialogs.h"
#include "forms/Screen.h"

namespace {

// The block size is not visible on the wire; small blocks cost most of the
// throughput under the internet client library.
constexpr DWORD BlockSize = TvxFTP::TransferBlockSize;

HINTERNET H(void* h) {
    return static_cast<HINTERNET>(h);
}

// A WinINet handle closed once, at the latest when the scope ends.
class TInetHandle {
public:
    explicit TInetHandle(HINTERNET h) : h_(h) {}
    ~TInetHandle() { Close(); }
    TInetHandle(const TInetHandle&) = delete;
    TInetHandle& operator=(const TInetHandle&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void Reset(HINTERNET h) {
        Close();
        h_ = h;
    }
    HINTERNET Release() {
        HINTERNET h = h_;
        h_ = nullptr;
        return h;
    }
    void Close() {
        if (h_) InternetCloseHandle(h_);
        h_ = nullptr;
    }

private:
    HINTERNET h_;
};

// A local file handle closed once.
class TLocalFile {
public:
    explicit TLocalFile(THandle h) : h_(h) {}
    ~TLocalFile() { Close(); }
    TLocalFile(const TLocalFile&) = delete;
    TLocalFile& operator=(const TLocalFile&) = delete;
    THandle get() const { return h_; }
    void Close() {
        if (h_ != INVALID_FILE_HANDLE) FileClose(h_);
        h_ = INVALID_FILE_HANDLE;
    }

private:
    THandle h_;
};

[[noreturn]] void RaiseFileError(const std::string& path) {
    throw EInOutError(Format("I/O error on \"%s\". %s", path, LastOSErrorText()));
}

TFtpFindRecord RecordOf(const WIN32_FIND_DATAA& fd) {
    TFtpFindRecord r;
    r.Name = fd.cFileName;
    r.Attributes = fd.dwFileAttributes;
    r.Size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    r.LastWriteTime = (uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
    return r;
}

// Runs the success event or the failure event.
bool ReportOutcome(TObject* sender, const TTransferStatusEvent& success, const TTransferStatusEvent& failure,
                   const std::string& fileName, int64_t done, int64_t total, bool ok) {
    const TTransferStatusEvent& event = ok ? success : failure;
    if (event) event(sender, fileName, done, total);
    return ok;
}

// A final reply to a transfer is positive only with a 2xx code; anything else
// (a refusal, or no final reply at all, when the library still holds the
// preliminary 1xx) means the server did not confirm it.
bool IsPositiveReply(const std::string& reply) {
    return reply.size() >= 3 && reply[0] == '2' && isdigit(static_cast<unsigned char>(reply[1])) &&
           isdigit(static_cast<unsigned char>(reply[2]));
}

// The internet library keeps a copy of every download in its cache under some
// platforms, whatever the flags ask; the copy is the file the handle names as
// its data file. It is removed once the handle is closed.
class TCacheCopy {
public:
    ~TCacheCopy() { Remove(); }
    void Note(HINTERNET remote, const std::string& localPath) {
        char name[MAX_PATH + 1] = {};
        DWORD len = MAX_PATH;
        if (InternetQueryOptionA(remote, INTERNET_OPTION_DATAFILE_NAME, name, &len) && name[0] &&
            !SameFileName(name, localPath))
            file_ = name;
    }
    void Remove() {
        if (!file_.empty()) DeleteFileA(file_.c_str());
        file_.clear();
    }

private:
    static bool SameFileName(const std::string& a, const std::string& b) {
        return lstrcmpiA(a.c_str(), b.c_str()) == 0;
    }
    std::string file_;
};

// The directory the server names as current ("" when it could not be read).
std::string RemoteDirOf(HINTERNET connect) {
    std::vector<char> buf(256);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD len = static_cast<DWORD>(buf.size() - 1);
        buf.assign(buf.size(), '\0');
        if (FtpGetCurrentDirectoryA(connect, buf.data(), &len)) return std::string(buf.data());
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
        size_t want = std::max<size_t>(buf.size() * 4, size_t(len) + 2);
        buf.resize(want);
    }
    return {};
}

// After a call failed with error: whether the session still answers. A refusal
// or an empty listing says it does; after anything else but a time-out a NOOP
// tells. Made on the call's own thread, since it waits for the server.
bool StillAnswers(HINTERNET connect, DWORD error) {
    if (error == ERROR_INTERNET_EXTENDED_ERROR || error == ERROR_NO_MORE_FILES || error == ERROR_SUCCESS) return true;
    return error != ERROR_INTERNET_TIMEOUT && FtpCommandA(connect, FALSE, FTP_TRANSFER_TYPE_ASCII, "NOOP", 0, nullptr);
}

}  // namespace

// One transfer: the component is busy from construction to destruction. Between
// blocks, Abandoned() lets messages run and tells whether a handler freed the
// component meanwhile; then the handles are closed here and the transfer must
// return at once without touching the component.
class TvxFTP::TTransfer {
public:
    explicit TTransfer(TvxFTP* ftp) : ftp_(ftp), life_(ftp->life_) {
        ftp->busy_ = true;
        if (ftp->OnBusyChange) ftp->OnBusyChange(ftp);
    }
    ~TTransfer() {
        if (!life_->destroyed) {
            ftp_->EndTransfer();
            return;
        }
        // The component was freed meanwhile, and no call took its session along:
        // closed here, on a thread of its own (closing may wait for the server).
        const HINTERNET connect = H(life_->connect), session = H(life_->session);
        life_->connect = life_->session = nullptr;
        if (connect || session)
            std::thread([connect, session] {
                for (HINTERNET h : {connect, session})
                    if (h) InternetCloseHandle(h);
            }).detach();
    }
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;

    bool Abandoned(TInetHandle& remote) {
        // Messages run at most every 10 ms: often enough for a live window and a
        // prompt Cancel, rarely enough that a fast transfer does not pay for a
        // round of the message queue with every block.
        const DWORD now = GetTickCount();
        if (now - lastMessages_ < kMessagesEveryMs) return false;
        lastMessages_ = now;
        Application->ProcessMessages();
        if (!life_->destroyed) return false;
        // Closing waits for the server's final reply: on a thread of its own, so
        // that whoever freed the component goes on at once.
        const HINTERNET data = remote.Release(), connect = H(life_->connect), session = H(life_->session);
        life_->connect = life_->session = nullptr;
        std::thread([data, connect, session] {
            for (HINTERNET h : {data, connect, session})
                if (h) InternetCloseHandle(h);
        }).detach();
        return true;
    }
    bool CancelRequested() const { return ftp_->cancelRequested_; }
    bool Destroyed() const { return life_->destroyed; }
    // Whether a call on a worker is given up: at once when the component was
    // freed; after Cancel, when it has not returned 1.5 s later (a call that
    // returns in time keeps the session); and when limited, once it has run
    // (ms: for how long) past the component's limit without an answer.
    bool StopWaiting(unsigned long ms, bool limited = true) {
        if (life_->destroyed) return true;
        if (limited && ftp_->NoAnswerLimitMs && ms > ftp_->NoAnswerLimitMs) {
            timedOut_ = true;
            return true;
        }
        if (!ftp_->cancelRequested_) return false;
        if (!cancelSeen_) cancelSeen_ = GetTickCount() | 1;
        return GetTickCount() - cancelSeen_ > 1500;
    }
    // A call given up takes the session with it: the clean-up its thread runs
    // after the call runs first (closing what the call opened), then closes the
    // session's handles, taken from the component (or from what a freed
    // component left).
    std::function<void()> GiveUp(std::function<void()> first) {
        void*& connect = life_->destroyed ? life_->connect : ftp_->connect_;
        void*& session = life_->destroyed ? life_->session : ftp_->session_;
        const HINTERNET c = H(connect), s = H(session);
        connect = session = nullptr;
        if (!life_->destroyed) ftp_->connected_ = false;
        return [first = std::move(first), c, s] {
            first();
            for (HINTERNET h : {c, s})
                if (h) InternetCloseHandle(h);
        };
    }

    // Whether the call given up had run past the limit (rather than being cancelled).
    bool TimedOut() const { return timedOut_; }

private:
    static constexpr DWORD kMessagesEveryMs = 10;
    bool timedOut_ = false;
    TvxFTP* ftp_;
    std::shared_ptr<TTransferLife> life_;
    DWORD cancelSeen_ = 0;
    DWORD lastMessages_ = GetTickCount() - kMessagesEveryMs;  // the first block lets them run
};

TvxFTP::TvxFTP(TComponent* owner) : TComponent(owner) {
}

TvxFTP::~TvxFTP() {
    Destroying();
    if (busy_) {
        // Freed from a handler that ran between the blocks of a transfer: the
        // transfer closes the handles and returns as soon as it resumes.
        life_->destroyed = true;
        life_->session = session_;
        life_->connect = connect_;
        return;
    }
    CloseHandles();
}

void TvxFTP::SetStatusMsg(const std::string& text) {
    statusMsg_ = text;
    if (OnStatusMsg) OnStatusMsg(this);
}

std::string TvxFTP::LastReply() {
    DWORD error = 0, len = 0;
    InternetGetLastResponseInfoA(&error, nullptr, &len);
    std::vector<char> buf(size_t(len) + 2, '\0');
    len = DWORD(buf.size() - 1);
    if (!InternetGetLastResponseInfoA(&error, buf.data(), &len)) return {};
    std::string text(buf.data());
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

void TvxFTP::CancelTransfer() {
    if (busy_) cancelRequested_ = true;
}

bool TvxFTP::RefuseWhileBusy() {
    if (!busy_) return false;
    SetStatusMsg("A file transfer is in progress. Please wait until it ends.");
    return true;
}

bool TvxFTP::Failed(unsigned long error, const std::string& reply, bool alive) {
    // A refusal carries the server's reply; any other error leaves the library's
    // last reply from an earlier command, and may mean the connection is gone
    // (as StillAnswers told).
    if (error == ERROR_INTERNET_EXTENDED_ERROR) {
        failedReply_ = reply;
        return false;
    }
    failedReply_.clear();
    if (!connected_ || alive) return false;
    CloseHandles();
    connected_ = false;
    SetStatusMsg("The connection to " + sServer + " was lost (error " + IntToStr(error) + ").");
    if (OnConnectionLost) OnConnectionLost(this);
    return false;
}

void TvxFTP::CloseHandles() {
    // The connection before the session it belongs to.
    if (connect_) InternetCloseHandle(H(connect_));
    if (session_) InternetCloseHandle(H(session_));
    connect_ = session_ = nullptr;
}

unsigned long TvxFTP::TransferFlags() const {
    return INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
           (BinaryMode ? FTP_TRANSFER_TYPE_BINARY : FTP_TRANSFER_TYPE_ASCII);
}

bool TvxFTP::Connect() {
    SetStatusMsg("Connecting to " + sServer + "...");
    if (RefuseWhileBusy()) return false;
    if (connected_) Disconnect();
    CloseHandles();  // what an earlier failed attempt left open
    session_ = InternetOpenA("FTP component", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session_) return ConnectFailed(GetLastError());
    // The library's own limits for a peer that says nothing, where the platform
    // honours them (the calls are also given up from here after the same time).
    if (NoAnswerLimitMs)
        for (DWORD option :
             {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
              INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT}) {
            DWORD ms = NoAnswerLimitMs;
            InternetSetOptionA(H(session_), option, &ms, sizeof ms);
        }
    // The connection, the greeting, the login and the first PWD all wait for the
    // server: on a worker, while the window goes on and Cancel is offered.
    struct TCall {
        HINTERNET connect = nullptr;
        DWORD error = 0;
        std::string dir;
    };
    auto call = std::make_shared<TCall>();
    const HINTERNET session = H(session_);
    const std::string server = sServer, user = sUserID, password = sPassword;
    const INTERNET_PORT port = Port;
    const TCallEnd end = RunCall(
        "Connecting to " + sServer,
        [call, session, server, user, password, port] {
            call->connect = InternetConnectA(session, server.c_str(), port, user.c_str(), password.c_str(),
                                             INTERNET_SERVICE_FTP, 0, 0);
            if (!call->connect) {
                call->error = GetLastError();
                return;
            }
            call->dir = RemoteDirOf(call->connect);
        },
        [call] {
            if (call->connect) InternetCloseHandle(call->connect);
        });
    if (end == TCallEnd::GivenUp || end == TCallEnd::Freed) return false;
    if (end == TCallEnd::ReturnedAfterCancel) {
        // It came through, but the user no longer wants it.
        if (call->connect) InternetCloseHandle(call->connect);
        CloseHandles();
        SetStatusMsg("Connecting to " + sServer + " cancelled.");
        return false;
    }
    connect_ = call->connect;
    if (!connect_) return ConnectFailed(call->error);
    SetCurrDir(call->dir);
    connected_ = true;
    SetStatusMsg("Connection established to " + sServer + ".");
    if (ViewNotify) ViewNotify(this);
    // A listing cancelled with the session gone leaves no connection.
    if (!connected_) return false;
    if (OnConnected) OnConnected(this);
    return true;
}

bool TvxFTP::ConnectFailed(unsigned long error) {
    cancelled_ = false;
    switch (error) {
        case ERROR_INTERNET_NAME_NOT_RESOLVED: SetStatusMsg("No such host \"" + sServer + "\""); break;
        case ERROR_INTERNET_INCORRECT_PASSWORD:
        case ERROR_INTERNET_LOGIN_FAILURE: SetStatusMsg("Incorrect password used"); break;
        case ERROR_INTERNET_CANNOT_CONNECT: SetStatusMsg("Connection refused"); break;
        case ERROR_INTERNET_TIMEOUT: SetStatusMsg(sServer + " did not answer in time."); break;
        default: SetStatusMsg("Unable to connect to " + sServer + ". Error code=" + IntToStr(error)); break;
    }
    return false;
}

void TvxFTP::Disconnect() {
    if (busy_) {
        disconnectPending_ = true;
        SetStatusMsg("Disconnecting from " + sServer + " when the file transfer ends...");
        return;
    }
    CloseHandles();
    connected_ = false;
    SetStatusMsg("Disconnected from " + sServer + "...");
}

std::string TvxFTP::NoAnswerText() const {
    return "The server did not answer within " + IntToStr(int64_t((NoAnswerLimitMs + 999) / 1000)) +
           " s: its connection was closed.";
}

TvxFTP::TCallEnd TvxFTP::RunCall(const std::string& what, std::function<void()> call, std::function<void()> cleanUp) {
    TTransfer transfer(this);
    TBlockingWorker worker;
    const bool done = worker.Run(
        std::move(call), [&](unsigned long ms) { return transfer.StopWaiting(ms); },
        [&] { return transfer.GiveUp(cleanUp ? std::move(cleanUp) : [] {}); });
    if (transfer.Destroyed()) {
        // What the call opened is for nobody now (closing may wait for the server).
        if (done && cleanUp)
            std::thread([close = std::move(cleanUp)] {
                try {
                    close();
                } catch (...) {}
            }).detach();
        return TCallEnd::Freed;
    }
    // A call that went through leaves what the last transfer said.
    const bool cancelled = transfer.CancelRequested() && !transfer.TimedOut();
    if (!done || cancelled) cancelled_ = cancelled;
    if (done) return cancelled ? TCallEnd::ReturnedAfterCancel : TCallEnd::Returned;
    SetStatusMsg(transfer.TimedOut() ? what + ": " + NoAnswerText()
                                     : what +
                                           " cancelled. The server did not answer in time: its connection "
                                           "was closed.");
    return TCallEnd::GivenUp;
}

int TvxFTP::RunCommand(const std::string& what, std::function<int(void*)> command) {
    // The outcome as the worker's thread saw it (the library keeps the last
    // reply per thread), and whether the session still answers after a failure
    // that was no refusal.
    struct TCall {
        BOOL ok = FALSE;
        bool alive = true;
        DWORD error = 0;
        std::string reply;
    };
    auto call = std::make_shared<TCall>();
    const HINTERNET connect = H(connect_);
    const TCallEnd end = RunCall(what, [call, connect, command] {
        call->ok = command(connect);
        if (call->ok) return;
        call->error = GetLastError();
        call->reply = LastReply();
        call->alive = StillAnswers(connect, call->error);
    });
    if (end == TCallEnd::GivenUp || end == TCallEnd::Freed) return -1;
    if (call->ok) return 1;
    Failed(call->error, call->reply, call->alive);
    return 0;
}

std::string TvxFTP::GetRemoteDir() {
    auto dir = std::make_shared<std::string>();
    const HINTERNET connect = H(connect_);
    const TCallEnd end = RunCall("Reading the remote directory", [dir, connect] { *dir = RemoteDirOf(connect); });
    if (end == TCallEnd::GivenUp || end == TCallEnd::Freed) return {};
    return *dir;
}

void TvxFTP::UpdateCurrDir() {
    if (RefuseWhileBusy()) return;
    auto life = life_;
    const std::string dir = GetRemoteDir();
    if (life->destroyed || !connected_) return;
    SetCurrDir(dir);
}

void TvxFTP::SetCurrDir(const std::string& dir) {
    currDir_ = dir;
    if (OnDirChange) OnDirChange(this);
    if (ViewNotify) ViewNotify(this);
    SetStatusMsg("Directory changed to: " + currDir_);
}

TStringList& TvxFTP::ListFiles(const std::string& mask) {
    if (RefuseWhileBusy()) return listing_;
    TTransfer transfer(this);
    listing_.Clear();
    // The listing is read on a worker (the server may send it slowly, or without
    // end); its lines come back whole. Shared, since a given-up call outlives this.
    struct TCall {
        std::vector<std::string> lines;
        DWORD error = 0;
        bool alive = true;
        std::string reply;
        std::atomic<bool> stop{false};
    };
    auto call = std::make_shared<TCall>();
    TBlockingWorker worker;
    const HINTERNET connect = H(connect_);
    const bool done = worker.Run(
        [call, connect, mask] {
            WIN32_FIND_DATAA fd{};
            TInetHandle find(FtpFindFirstFileA(connect, mask.c_str(), &fd, INTERNET_FLAG_NO_CACHE_WRITE, 0));
            if (!find) {
                call->error = GetLastError();
                call->reply = LastReply();
                call->alive = StillAnswers(connect, call->error);
                return;
            }
            do {
                call->lines.push_back(FindDataToLine(RecordOf(fd)));
                fd = WIN32_FIND_DATAA{};
            } while (!call->stop && InternetFindNextFileA(find.get(), &fd));
        },
        // No limit of its own: the library reads the whole listing in one call,
        // however long it is, so a long call is no sign of a silent server.
        [&](unsigned long ms) { return transfer.StopWaiting(ms, false); },
        [&] {
            call->stop = true;
            return transfer.GiveUp([] {});
        });
    if (transfer.Destroyed()) return listing_;
    if (!done || transfer.CancelRequested()) {
        cancelled_ = true;
        SetStatusMsg(done ? "Listing of the remote directory cancelled."
                          : "Listing of the remote directory cancelled. The server did not end it in time: its "
                            "connection was closed.");
        return listing_;
    }
    if (call->lines.empty()) {
        // No entries is no failure (some platforms leave no error for it);
        // anything else is said.
        const DWORD error = call->error;
        if (error != ERROR_NO_MORE_FILES && error != ERROR_SUCCESS && !Failed(error, call->reply, call->alive) &&
            connected_)
            SetStatusMsg("Unable to list the remote directory (error " + IntToStr(error) + ")." +
                         (failedReply_.empty() ? std::string() : " The server answered: " + failedReply_));
        return listing_;
    }
    TUpdateScope update(listing_);
    for (std::string& line : call->lines)
        listing_.Add(std::move(line));
    return listing_;
}

bool TvxFTP::ChangeDir(const std::string& dir) {
    SetStatusMsg("Changing directory to " + dir + "...");
    if (RefuseWhileBusy()) return false;
    bool ok = true;
    if (!dir.empty()) {
        const int done = RunCommand("Changing directory to " + dir,
                                    [dir](void* connect) { return FtpSetCurrentDirectoryA(H(connect), dir.c_str()); });
        if (done < 0) return false;
        ok = done > 0;
    }
    if (!connected_) return false;
    // One listing per change: a bound view lists the new directory when it is
    // told of the change (and so refreshes Listing()); without one, list here.
    if (!ViewNotify) ListFiles(FileMask);
    UpdateCurrDir();
    return ok;
}

bool TvxFTP::ChangeDirUp() {
    SetStatusMsg("Changing directory...");
    if (RefuseWhileBusy()) return false;
    std::string dir = currDir_;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();  // "C:/ftp/sub/" is "C:/ftp/sub"
    std::string parent = TextBeforeLast(dir, '/');
    if (parent == "/") return false;
    ChangeDir(parent.empty() ? "/" : parent);
    return true;
}

bool TvxFTP::DeleteRemoteFile(const std::string& name) {
    SetStatusMsg("Deleting file " + name + "...");
    if (RefuseWhileBusy()) return false;
    const int done =
        RunCommand("Deleting file " + name, [name](void* connect) { return FtpDeleteFileA(H(connect), name.c_str()); });
    if (done < 0) return false;
    const bool ok = done > 0;
    SetStatusMsg(ok ? name + " deleted successfully" : "Unable to delete " + name);
    return ok;
}

bool TvxFTP::RenameRemoteFile(const std::string& oldName, const std::string& newName) {
    SetStatusMsg("Renaming file " + oldName + "...");
    if (RefuseWhileBusy()) return false;
    const int done = RunCommand("Renaming file " + oldName, [oldName, newName](void* connect) {
        return FtpRenameFileA(H(connect), oldName.c_str(), newName.c_str());
    });
    if (done < 0) return false;
    const bool ok = done > 0;
    SetStatusMsg(ok ? oldName + " renamed to " + newName : "Unable to rename " + oldName);
    return ok;
}

bool TvxFTP::MakeRemoteDir(const std::string& name) {
    SetStatusMsg("Creating directory " + name + "...");
    if (RefuseWhileBusy()) return false;
    const int done = RunCommand("Creating directory " + name,
                                [name](void* connect) { return FtpCreateDirectoryA(H(connect), name.c_str()); });
    if (done < 0) return false;
    const bool ok = done > 0;
    SetStatusMsg(ok ? "Directory \"" + name + "\" created" : "Unable to create directory \"" + name + "\"");
    return ok;
}

bool TvxFTP::RemoveRemoteDir(const std::string& name) {
    SetStatusMsg("Removing directory \"" + name + "\"...");
    if (RefuseWhileBusy()) return false;
    const int done = RunCommand("Removing directory " + name,
                                [name](void* connect) { return FtpRemoveDirectoryA(H(connect), name.c_str()); });
    if (done < 0) return false;
    const bool ok = done > 0;
    SetStatusMsg(ok ? "Directory \"" + name + "\" deleted" : "Unable to delete directory \"" + name + "\"");
    return ok;
}

void TvxFTP::EndTransfer() {
    busy_ = false;
    cancelRequested_ = false;
    if (disconnectPending_) {
        disconnectPending_ = false;
        Disconnect();
    }
    if (OnBusyChange) OnBusyChange(this);
}

// The remote file of one transfer. Its calls wait for the server as long as it
// likes (opening for the data connection, a read for data, a write for the server
// to take it, closing for the final reply): they run on a worker of their own
// while messages run, and each returns false when it was given up (Cancel not
// answered in time, the component freed, the limit passed), the session with it.
// What they bring back is shared, since a given-up call outlives the transfer.
class TvxFTP::TRemoteFile {
public:
    explicit TRemoteFile(TTransfer& transfer) : transfer_(transfer) {}
    TRemoteFile(const TRemoteFile&) = delete;
    TRemoteFile& operator=(const TRemoteFile&) = delete;

    // Opens name; then the handle is null when the server refused (Error(),
    // Reply() and Alive() tell more).
    bool Open(HINTERNET connect, const std::string& name, DWORD access, DWORD flags) {
        auto call = call_;
        if (!Run([call, connect, name, access, flags] {
                call->handle = FtpOpenFileA(connect, name.c_str(), access, flags, 0);
                if (call->handle) return;
                call->error = GetLastError();
                call->reply = LastReply();
                call->alive = StillAnswers(connect, call->error);
            }))
            return false;
        handle_.Reset(call->handle);
        call->handle = nullptr;
        return true;
    }
    // Reads up to want bytes into Data(); Count() of them came (0 at the end or
    // on an error).
    bool Read(DWORD want) {
        auto call = call_;
        const HINTERNET h = handle_.get();
        if (!Run([call, h, want] {
                call->count = 0;
                if (!InternetReadFile(h, call->data.data(), want, &call->count)) call->count = 0;
            }))
            return false;
        return true;
    }
    // Writes size bytes from Data(); Count() of them went.
    bool Write(DWORD size) {
        auto call = call_;
        const HINTERNET h = handle_.get();
        if (!Run([call, h, size] {
                call->count = 0;
                if (!InternetWriteFile(h, call->data.data(), size, &call->count)) call->count = 0;
            }))
            return false;
        return true;
    }
    // Closes the file and keeps the server's reply that came then.
    bool Close() {
        auto call = call_;
        const HINTERNET h = handle_.Release();
        return Run([call, h] {
            InternetCloseHandle(h);
            call->reply = LastReply();
        });
    }
    TInetHandle& Handle() { return handle_; }
    char* Data() { return call_->data.data(); }
    DWORD Count() const { return call_->count; }
    DWORD Error() const { return call_->error; }
    const std::string& Reply() const { return call_->reply; }
    bool Alive() const { return call_->alive; }

private:
    struct TCall {
        HINTERNET handle = nullptr;
        bool alive = true;
        DWORD count = 0, error = 0;
        std::string reply;
        std::vector<char> data = std::vector<char>(BlockSize);
    };
    bool Run(std::function<void()> call) {
        return worker_.Run(
            std::move(call), [this](unsigned long ms) { return transfer_.StopWaiting(ms); },
            // Given up: the file (once open), then the session, are closed on the
            // worker's thread when its call returns.
            [this]() -> std::function<void()> {
                const HINTERNET h = handle_.Release();
                return transfer_.GiveUp([call = call_, h] {
                    if (HINTERNET open = h ? h : call->handle) InternetCloseHandle(open);
                });
            });
    }

    TTransfer& transfer_;
    std::shared_ptr<TCall> call_ = std::make_shared<TCall>();
    TBlockingWorker worker_;
    TInetHandle handle_{nullptr};
};

bool TvxFTP::SendFile(const std::string& localPath, const std::string& remoteName) {
    if (RefuseWhileBusy()) return false;
    TTransfer transfer(this);
    transferError_.clear();
    cancelled_ = false;

    // The local file first: opening the remote one for writing already empties
    // a remote file of that name.
    TLocalFile local(FileOpen(localPath, fmOpenRead | fmShareDenyWrite));
    if (local.get() == INVALID_FILE_HANDLE) RaiseFileError(localPath);
    const int64_t total = FileGetSize(local.get());
    auto outcome = [&](int64_t sent, bool ok) {
        return ReportOutcome(this, OnSendFileSuccess, OnSendFileFailure, remoteName, sent, total, ok);
    };
    TRemoteFile remote(transfer);
    // After a call was given up: a freed component returns at once.
    auto gaveUp = [&](int64_t sent) {
        if (transfer.Destroyed()) return false;
        if (transfer.TimedOut()) {
            transferError_ = NoAnswerText() + " The server may keep the part of \"" + remoteName + "\" it received.";
            SetStatusMsg("Sending " + remoteName + " failed: " + NoAnswerText());
        } else {
            cancelled_ = true;
            transferError_ = "Cancelled; the server may keep the part of \"" + remoteName +
                             "\" it received. The server did not confirm the break in time: its connection was closed.";
            SetStatusMsg("Sending " + remoteName + " cancelled.");
        }
        return outcome(sent, false);
    };

    if (!remote.Open(H(connect_), remoteName, GENERIC_WRITE, TransferFlags())) return gaveUp(0);
    if (!remote.Handle()) {
        Failed(remote.Error(), remote.Reply(), remote.Alive());
        const std::string text = "Access denied from remote host.";
        MessageDlg(failedReply_.empty() ? text : text + "\rThe server answered: " + failedReply_, mtError, mbOK);
        SetStatusMsg(text);
        if (!failedReply_.empty()) transferError_ = "The server answered: " + failedReply_;
        return outcome(0, false);
    }
    int64_t sent = 0;
    for (;;) {
        if (transfer.Abandoned(remote.Handle())) return false;
        if (transfer.CancelRequested()) {
            if (!remote.Close()) return gaveUp(sent);
            cancelled_ = true;
            transferError_ = "Cancelled; the server may keep the part of \"" + remoteName + "\" it received.";
            SetStatusMsg("Sending " + remoteName + " cancelled.");
            return outcome(sent, false);
        }
        int got = FileRead(local.get(), remote.Data(), BlockSize);
        if (got < 0) {
            const DWORD error = GetLastError();
            if (!remote.Close()) return gaveUp(sent);
            SetLastError(error);
            RaiseFileError(localPath);
        }
        if (!remote.Write(DWORD(got))) return gaveUp(sent);
        sent += remote.Count();
        if (remote.Count() < DWORD(got) && BinaryMode) {
            // The server broke the data connection off: its reply says why.
            if (!remote.Close()) return gaveUp(sent);
            const std::string& reply = remote.Reply();
            transferError_ = IsPositiveReply(reply) || reply.empty() || reply[0] == '1'
                                 ? "The data connection broke off after " + IntToStr(sent) + " bytes."
                                 : "The server answered: " + reply;
            SetStatusMsg("Error writing remote file " + localPath + ".");
            return outcome(sent, false);
        }
        if (OnSendFileStatus) OnSendFileStatus(this, remoteName, sent, total);
        if (DWORD(got) < BlockSize) break;
    }
    local.Close();
    // The server's final reply comes when the remote file is closed: a server
    // that could not store the file (a full disk) says so only there.
    if (!remote.Close()) return gaveUp(sent);
    const std::string& reply = remote.Reply();
    const bool confirmed = IsPositiveReply(reply);
    if (!confirmed)
        transferError_ = reply.empty()     ? std::string("The server did not confirm the transfer.")
                         : reply[0] == '1' ? "The server did not confirm the transfer (last reply: " + reply + ")."
                                           : "The server answered: " + reply;
    return outcome(sent, confirmed && sent == total);
}

// A download's own file beside the target, under a short name of its own: the
// user's file of the target's name is replaced only by a download that arrived
// whole and was confirmed; until then, and after a failure, the file stays as it was.
class TvxFTP::TDownloadFile {
public:
    explicit TDownloadFile(const std::string& target) : target_(target) {
        const std::string dir = ExtractFilePath(target);
        char name[MAX_PATH + 1] = {};
        if (!GetTempFileNameA(dir.empty() ? "." : dir.c_str(), "qrx", 0, name)) RaiseFileError(target);
        path_ = name;
        file_ = FileCreate(path_);
        if (file_ == INVALID_FILE_HANDLE) {
            const std::string why = LastOSErrorText();
            DeleteFileA(path_.c_str());
            throw EInOutError(Format("I/O error on \"%s\". %s", target, why));
        }
    }
    ~TDownloadFile() { Discard(); }
    TDownloadFile(const TDownloadFile&) = delete;
    TDownloadFile& operator=(const TDownloadFile&) = delete;
    const std::string& Path() const { return path_; }
    // Every byte or nothing: a short write is a failure (a full disk).
    bool Write(const char* data, int size) { return FileWrite(file_, data, size) == size; }
    void Close() {
        if (file_ != INVALID_FILE_HANDLE) FileClose(file_);
        file_ = INVALID_FILE_HANDLE;
    }
    // Removes the download; the target is untouched. True when nothing is left.
    bool Discard() {
        Close();
        if (path_.empty()) return true;
        const bool gone = DeleteFileA(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
        path_.clear();
        return gone;
    }
    // Puts the download in the target's place (replacing a file of that name).
    bool Commit() {
        Close();
        if (!MoveFileExA(path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
        path_.clear();
        return true;
    }

private:
    std::string target_, path_;
    THandle file_ = INVALID_FILE_HANDLE;
};

bool TvxFTP::ReceiveFile(const std::string& localPath, const std::string& remoteName) {
    if (RefuseWhileBusy()) return false;
    TTransfer transfer(this);
    transferError_.clear();
    cancelled_ = false;
    auto fail = [&](int64_t received, int64_t total) {
        return ReportOutcome(this, OnReceiveFileSuccess, OnReceiveFileFailure, localPath, received, total, false);
    };

    // Nothing local is touched unless the name is listed and the server opens it.
    int64_t total = 0;
    TDateTime listedDate = 0;
    if (!FindListedFile(remoteName, total, listedDate)) {
        transferError_ = "It is not in the last listing of the remote folder.";
        return false;
    }
    TRemoteFile remote(transfer);
    // After a call was given up: a freed component returns at once; a cancelled
    // transfer says that the session went with it.
    auto gaveUp = [&](std::unique_ptr<TDownloadFile>* local, int64_t received) {
        const bool removed = !local || !*local || (*local)->Discard();
        if (transfer.Destroyed()) return false;
        if (transfer.TimedOut()) {
            transferError_ = NoAnswerText() + (removed ? " The partial file was removed." : "");
            SetStatusMsg("Receiving " + remoteName + " failed: " + NoAnswerText());
            return fail(received, total);
        }
        cancelled_ = true;
        transferError_ = std::string(removed ? "Cancelled; the partial file was removed."
                                             : "Cancelled; the partial file could not be removed.") +
                         " The server did not confirm the break in time: its connection was closed.";
        SetStatusMsg("Receiving " + remoteName + " cancelled.");
        return fail(received, total);
    };

    TCacheCopy cacheCopy;  // outlives the remote handle
    if (!remote.Open(H(connect_), remoteName, GENERIC_READ, TransferFlags())) return gaveUp(nullptr, 0);
    if (!remote.Handle()) {
        Failed(remote.Error(), remote.Reply(), remote.Alive());
        const std::string& reply = failedReply_;
        transferError_ = reply.empty() ? std::string("The server did not open it.") : "The server answered: " + reply;
        SetStatusMsg("Unable to receive " + remoteName + ".");
        return fail(0, total);
    }
    std::unique_ptr<TDownloadFile> local;
    try {
        local = std::make_unique<TDownloadFile>(localPath);
    } catch (...) {
        remote.Handle().Close();
        throw;
    }
    cacheCopy.Note(remote.Handle().get(), local->Path());

    int64_t received = 0;
    std::unique_ptr<char[]> buffer(new char[BlockSize]);
    char* block = buffer.get();
    for (;;) {
        if (transfer.Abandoned(remote.Handle())) {
            local->Discard();
            return false;
        }
        if (transfer.CancelRequested()) {
            // Closing waits for the server's reply to the broken-off transfer.
            if (!remote.Close()) return gaveUp(&local, received);
            cancelled_ = true;
            transferError_ = local->Discard() ? "Cancelled; the partial file was removed."
                                              : "Cancelled; the partial file could not be removed.";
            SetStatusMsg("Receiving " + remoteName + " cancelled.");
            return fail(received, total);
        }
        // A read brings what has arrived; the block is filled before it is written,
        // unless the data comes slowly: then what came is written after a while,
        // so that the window hears of it.
        DWORD got = 0;
        const DWORD started = GetTickCount();
        while (got < BlockSize && !(got && GetTickCount() - started > 100)) {
            if (!remote.Read(BlockSize - got)) return gaveUp(&local, received);
            if (remote.Count() == 0) break;
            memcpy(block + got, remote.Data(), remote.Count());
            got += remote.Count();
        }
        if (got == 0) break;
        if (!local->Write(block, int(got))) {
            local->Discard();
            if (!remote.Close() && transfer.Destroyed()) return false;
            transferError_ = "Error writing to " + localPath + ". Is the disk full?";
            SetStatusMsg(transferError_);
            return fail(received, total);
        }
        received += got;
        if (OnReceiveFileStatus) OnReceiveFileStatus(this, localPath, received, total);
    }
    local->Close();
    // The server's final reply comes when the remote file is closed: only a
    // positive one confirms that the data is the whole file.
    if (!remote.Close()) return gaveUp(&local, received);
    cacheCopy.Remove();
    const std::string reply = remote.Reply();
    if (!IsPositiveReply(reply)) {
        transferError_ = reply.empty()     ? std::string("The server did not confirm the transfer.")
                         : reply[0] == '1' ? "The server did not confirm the transfer (last reply: " + reply + ")."
                                           : "The server answered: " + reply;
        local->Discard();
        return fail(received, total);
    }
    // In binary mode fewer bytes than listed is a file cut short (more is a file
    // that grew since it was listed).
    if (BinaryMode && received < total) {
        transferError_ = "Only " + IntToStr(received) + " of " + IntToStr(total) + " bytes arrived.";
        local->Discard();
        return fail(received, total);
    }
    if (listedDate != 0 && !FileSetDate(local->Path(), listedDate))
        MessageDlg("Unable to set the file date. Defaulting to current date", mtInformation, mbOK);
    if (!local->Commit()) {
        transferError_ = "It could not replace \"" + localPath + "\". " + LastOSErrorText();
        local->Discard();
        return fail(received, total);
    }
    return ReportOutcome(this, OnReceiveFileSuccess, OnReceiveFileFailure, localPath, received, total, true);
}

bool TvxFTP::FindListedFile(const std::string& name, int64_t& size, TDateTime& dateTime) const {
    return ::FindListedFile(listing_, name, size, dateTime);
}
