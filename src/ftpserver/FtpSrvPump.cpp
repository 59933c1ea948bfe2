#include "ftpserver/FtpSrvPump.h"

#include <atomic>

#include "ftpserver/FtpSrv.h"
#include "ftpserver/FtpSrvErrors.h"

namespace {
// While it waits for the peer the pump looks for a stop this often.
constexpr long kSliceMs = 50;
// A peer that neither reads nor sends this long gets its connection back on the
// window's events: a waiting transfer holds no thread and no block.
constexpr long kIdleMs = 250;
// A download grows its block once the client has taken this much: more than the
// connection's buffers hold, so a client that reads nothing never gets the big block.
constexpr int64_t kGrowAfter = 2 * ftpTransferBlockMax;
// The system's send buffer of a download whose client takes the big blocks: room for a
// few of them, so that the client finds bytes waiting whenever it reads. A client that
// rests falls back to ftpDataSocketBuffer.
constexpr int kFlowingSendBuffer = 4 * ftpTransferBlockMax;
// The pump's own stack: it calls the system and the stream, nothing deep.
constexpr SIZE_T kPumpStack = 256 * 1024;
}  // namespace

struct TFtpPumpJob {
    SOCKET s = INVALID_SOCKET;
    bool sending = false;
    TStream* stream = nullptr;
    TFtpTransferBuffer block;
    HWND window = nullptr;
    UINT msg = 0;
    WPARAM run = 0;
    LPARAM lParam = 0;
    int64_t* byteCount = nullptr;
    std::atomic<bool> stop{false};
    int64_t bytes = 0;  // the pump's own until it ended
    TFtpPumpResult result;
};

namespace {

enum class TWait { Ready, Idle, Stop, Failed };

// Waits until the socket can be written (forWrite) or read; readable tells which it
// was (a data connection that can be read while sending has ended, or the peer sent).
// A wait longer than one slice first calls resting (the transfer gives its block back).
template <class F>
TWait WaitForPeer(TFtpPumpJob& j, bool forWrite, bool& readable, F&& resting) {
    readable = false;
    for (long waited = 0;; waited += kSliceMs) {
        if (j.stop) return TWait::Stop;
        if (waited == kSliceMs) resting();
        fd_set r, w;
        FD_ZERO(&r);
        FD_ZERO(&w);
        FD_SET(j.s, &r);
        if (forWrite) FD_SET(j.s, &w);
        timeval tv{0, kSliceMs * 1000};
        const int n = select(0, &r, forWrite ? &w : nullptr, nullptr, &tv);
        if (n == SOCKET_ERROR) {
            j.result.socketError = WSAGetLastError();
            return TWait::Failed;
        }
        if (n > 0) {
            readable = FD_ISSET(j.s, &r) != 0;
            return TWait::Ready;
        }
        if (waited + kSliceMs >= kIdleMs) return TWait::Idle;
    }
}

void End(TFtpPumpJob& j, TFtpPumpEnd end) {
    j.result.end = end;
}

// The peer of a download sent something or ended: true when it ended.
bool PeerEnded(TFtpPumpJob& j) {
    char scrap[512];
    const int r = recv(j.s, scrap, sizeof scrap, 0);
    if (r > 0) return false;
    if (r == 0) return true;
    const int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return false;
    j.result.socketError = e;
    return true;
}

void SetSendBuffer(TFtpPumpJob& j, int bytes) {
    setsockopt(j.s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void PumpSend(TFtpPumpJob& j) {
    int size = j.block.Held() ? j.block.Size() : ftpTransferBlockSize;
    int64_t off = 0, left = 0;
    bool full = false;  // the last block read was filled: the file goes on
    // What did not go is read again when the client goes on: a waiting transfer holds no block.
    auto rest = [&] {
        if (left > 0) j.stream->Seek(-left, soCurrent);
        left = 0;
        j.block.Release();
        // The system's buffer stops growing too (what it holds goes as the client reads).
        if (size > ftpTransferBlockSize) SetSendBuffer(j, ftpDataSocketBuffer);
        size = ftpTransferBlockSize;
    };
    for (;;) {
        if (j.stop) return End(j, TFtpPumpEnd::Stopped);
        if (left == 0) {
            // A client that reads gets bigger blocks, while all blocks stay within the budget.
            if (full && j.bytes >= kGrowAfter && size < ftpTransferBlockMax &&
                TFtpTransferBuffer::HeldTotal() + ftpTransferBlockMax - j.block.Size() <= ftpTransferBlockBudget &&
                j.block.Allocate(ftpTransferBlockMax)) {
                size = ftpTransferBlockMax;
                SetSendBuffer(j, kFlowingSendBuffer);
            }
            if (!j.block.Allocate(size)) return End(j, TFtpPumpEnd::NoMemory);
            left = j.stream->Read(j.block.Data(), j.block.Size());
            if (left <= 0) return End(j, TFtpPumpEnd::Done);
            full = left == j.block.Size();
            off = 0;
        }
        const int r = send(j.s, j.block.Data() + off, static_cast<int>(left), 0);
        if (r > 0) {
            off += r;
            left -= r;
            j.bytes += r;
            continue;
        }
        const int e = WSAGetLastError();
        if (r == 0 || e != WSAEWOULDBLOCK) {
            j.result.socketError = r == 0 ? 0 : e;
            return End(j, TFtpPumpEnd::PeerClosed);
        }
        bool readable = false;
        switch (WaitForPeer(j, true, readable, rest)) {
            case TWait::Ready:
                if (readable && PeerEnded(j)) return End(j, TFtpPumpEnd::PeerClosed);
                break;
            case TWait::Idle: rest(); return End(j, TFtpPumpEnd::Idle);
            case TWait::Stop: return End(j, TFtpPumpEnd::Stopped);
            case TWait::Failed: return End(j, TFtpPumpEnd::PeerClosed);
        }
    }
}

void PumpReceive(TFtpPumpJob& j) {
    auto rest = [&] { j.block.Release(); };
    for (;;) {
        if (j.stop) return End(j, TFtpPumpEnd::Stopped);
        if (!j.block.Allocate(ftpStoreBlockSize)) return End(j, TFtpPumpEnd::NoMemory);
        const int r = recv(j.s, j.block.Data(), j.block.Size(), 0);
        if (r > 0) {
            j.stream->WriteBuffer(j.block.Data(), r);
            j.bytes += r;
            continue;
        }
        if (r == 0) return End(j, TFtpPumpEnd::Done);
        const int e = WSAGetLastError();
        if (e != WSAEWOULDBLOCK) {
            j.result.socketError = e;
            return End(j, TFtpPumpEnd::PeerClosed);
        }
        bool readable = false;
        switch (WaitForPeer(j, false, readable, rest)) {
            case TWait::Ready: break;
            case TWait::Idle: rest(); return End(j, TFtpPumpEnd::Idle);
            case TWait::Stop: return End(j, TFtpPumpEnd::Stopped);
            case TWait::Failed: return End(j, TFtpPumpEnd::PeerClosed);
        }
    }
}

DWORD WINAPI PumpEntry(void* param) {
    auto& j = *static_cast<TFtpPumpJob*>(param);
    try {
        if (j.sending)
            PumpSend(j);
        else
            PumpReceive(j);
    } catch (const std::exception& e) {
        j.result.end = TFtpPumpEnd::Failed;
        try {
            j.result.error = FtpErrorText(e);
        } catch (...) {
            j.result.end = TFtpPumpEnd::NoMemory;
        }
    } catch (...) {
        j.result.end = TFtpPumpEnd::Failed;
    }
    j.block.Release();
    // The window thread collects the result; it stops waiting for this message only
    // when it stops the pump itself.
    while (!PostMessage(j.window, j.msg, j.run, j.lParam) && !j.stop && IsWindow(j.window))
        Sleep(10);
    return 0;
}

}  // namespace

TFtpDataSocket::TFtpDataSocket(TComponent* owner) : TAsyncSocket(owner) {
}

TFtpDataSocket::~TFtpDataSocket() {
    StopPump();
}

bool TFtpDataSocket::StartPump(bool sending, TStream* stream, TFtpTransferBuffer& block, HWND window, UINT msg,
                               LPARAM lParam, int64_t* byteCount) {
    if (Pumping() || HSocket() == INVALID_SOCKET) return false;
    auto job = std::make_unique<TFtpPumpJob>();
    job->s = HSocket();
    job->sending = sending;
    job->stream = stream;
    job->window = window;
    job->msg = msg;
    job->run = ++run_;
    job->lParam = lParam;
    job->byteCount = byteCount;
    job->block.Swap(block);
    // The connection's events would only say what the pump sees itself.
    Pause();
    HANDLE h = CreateThread(nullptr, kPumpStack, PumpEntry, job.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!h) {
        block.Swap(job->block);
        Resume();
        return false;
    }
    thread_ = h;
    job_ = std::move(job);
    return true;
}

bool TFtpDataSocket::PumpSending() const {
    return job_ && job_->sending;
}

TFtpPumpResult TFtpDataSocket::FinishPump() {
    if (!thread_) return {};
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    std::unique_ptr<TFtpPumpJob> job = std::move(job_);
    if (job->byteCount) *job->byteCount += job->bytes;
    return std::move(job->result);
}

TFtpPumpResult TFtpDataSocket::StopPump() {
    if (job_) job_->stop = true;
    return FinishPump();
}

bool TFtpDataSocket::ReadyNow(bool forWrite) {
    const SOCKET s = HSocket();
    if (s == INVALID_SOCKET) return false;
    fd_set r, w;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_SET(s, &r);
    FD_SET(s, &w);
    timeval tv{0, 0};
    return select(0, &r, forWrite ? &w : nullptr, nullptr, &tv) != 0;
}

void TFtpDataSocket::Close() {
    StopPump();
    TAsyncSocket::Close();
}

void TFtpDataSocket::Abort() {
    StopPump();
    TAsyncSocket::Abort();
}

void TFtpDataSocket::Shutdown(int how) {
    StopPump();
    TAsyncSocket::Shutdown(how);
}
