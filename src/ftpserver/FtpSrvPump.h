// TFtpDataSocket: a client's data connection. While bytes flow, the transfer runs on
// a thread of its own (the pump) with the connection's window events paused, so that
// every client's transfer uses a processor of its own and none waits for the window's
// message queue between blocks. The pump holds its block only while the client reads
// (or sends); a client that stops for a moment gets the connection back on the
// window's events, and a block again when it goes on. Everything else of the
// connection (connecting, closing, replies) stays on the window's thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "ftpserver/FtpSrvBuffer.h"
#include "rtl/Streams.h"
#include "socket/AsyncSocket.h"

// How a pump ended.
enum class TFtpPumpEnd {
    None,        // no pump ran
    Done,        // sending: the stream is sent whole; receiving: the peer ended its data
    Idle,        // the peer neither read nor sent for a while: the window's events go on
    PeerClosed,  // the connection ended or failed (socketError, 0 when it just ended)
    Failed,      // the stream failed (error)
    NoMemory,    // no block for the transfer
    Stopped      // asked to stop
};

struct TFtpPumpResult {
    TFtpPumpEnd end = TFtpPumpEnd::None;
    int socketError = 0;
    std::string error;
};

struct TFtpPumpJob;

class TFtpDataSocket : public TAsyncSocket {
public:
    explicit TFtpDataSocket(TComponent* owner = nullptr);
    ~TFtpDataSocket() override;

    // Moves bytes between the open connection and stream on a thread (sending: from
    // the stream to the peer) until the transfer ends or the peer rests; then posts
    // msg (wParam: PumpRun(), lParam) to window. block: the transfer's block, taken
    // over (the pump takes one itself when it is empty). The bytes moved are added to
    // *byteCount when the pump has ended. The stream is the pump's until then. False
    // (nothing taken, events as before) when no thread can be had.
    bool StartPump(bool sending, TStream* stream, TFtpTransferBuffer& block, HWND window, UINT msg, LPARAM lParam,
                   int64_t* byteCount);
    bool Pumping() const { return thread_ != nullptr; }
    bool PumpSending() const;
    uint32_t PumpRun() const { return run_; }
    // Waits for the pump's end (it has posted its message) and says how it ended. The
    // connection's events stay paused: Resume() goes on with them.
    TFtpPumpResult FinishPump();
    // Asks the pump to stop, waits for it and says how it ended.
    TFtpPumpResult StopPump();
    // True when the connection can be written (or read) now, or has ended.
    bool ReadyNow(bool forWrite);

    // A close of the connection stops its pump first.
    void Close() override;
    void Abort() override;
    void Shutdown(int how) override;
    const char* ClassName() const override { return "TFtpDataSocket"; }

private:
    HANDLE thread_ = nullptr;
    std::unique_ptr<TFtpPumpJob> job_;
    uint32_t run_ = 0;
};
