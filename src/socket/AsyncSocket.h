// TCustomAsyncSocket / TAsyncSocket: a non-blocking TCP/UDP socket over Windows
// Sockets 1.1. Each socket owns a hidden window; network events arrive there as
// window messages (WSAAsyncSelect) and become the component's events. Sending is
// queued and never blocks. Everything runs on the thread's message loop.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "rtl/Component.h"
#include "rtl/StringList.h"
#include "socket/AsyncSocketErrors.h"
#include "socket/SockBuf.h"
#include "socket/Wait.h"

enum TSocketState { wsInvalidState, wsOpened, wsBound, wsConnecting, wsConnected, wsAccepting, wsListening, wsClosed };
enum TSocketSendFlags { wsSendNormal = 0, wsSendUrgent = 1 };
enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };

// Messages of the socket's hidden window.
constexpr UINT WM_ASYNCSELECT = WM_USER + 1;         // wParam socket, lParam event | error << 16
constexpr UINT WM_ASYNCGETHOSTBYNAME = WM_USER + 2;  // host look-up reply

using TSessionEvent = std::function<void(TObject* sender, uint16_t error)>;
using TChangeStateEvent = std::function<void(TObject* sender, TSocketState oldState, TSocketState newState)>;
using TDnsLookupDoneEvent = std::function<void(TObject* sender, uint16_t error)>;

class TCustomAsyncSocket : public TComponent {
public:
    explicit TCustomAsyncSocket(TComponent* owner = nullptr);
    ~TCustomAsyncSocket() override;

    // Settable only while closed.
    const std::string& Addr() const { return addrText_; }
    void SetAddr(const std::string& value);
    const std::string& Port() const { return portText_; }
    void SetPort(const std::string& value);
    const std::string& Proto() const { return protoText_; }
    void SetProto(const std::string& value);

    TSocketState State() const { return state_; }
    SOCKET HSocket() const { return hSocket_; }
    virtual void Dup(SOCKET newHSocket);  // takes over a connected handle
    HWND WindowHandle() const { return window_; }

    int64_t ReadCount() const { return readCount_; }
    int RcvdCount();  // bytes waiting (FIONREAD), -1 on failure
    int LastError = 0;
    bool AllSent() const { return allSent_; }
    // Bytes waiting in the send queue.
    int QueuedBytes() const;
    bool MultiThreaded = false;
    int FlushTimeout = 60;
    TSocketSendFlags SendFlags() const { return sendFlags_; }
    void SetSendFlags(int flags);
    TSocketLingerOnOff LingerOnOff = wsLingerOn;
    int LingerTimeout = 0;
    std::string DnsResult;
    TStringList& DnsResultList() { return *dnsResultList_; }

    TSessionEvent OnDataAvailable, OnDataSent, OnSessionClosed, OnSessionAvailable, OnSessionConnected;
    TChangeStateEvent OnChangeState;
    TNotifyEvent OnLineTooLong, OnError;
    TDnsLookupDoneEvent OnDnsLookupDone;

    virtual void Connect();
    virtual void Close();
    virtual void Abort();
    virtual int Listen();
    virtual SOCKET Accept();
    virtual int Receive(void* buffer, int size);
    virtual int ReceiveFrom(void* buffer, int size, sockaddr_in& from, int& fromLen);
    virtual int Send(const void* data, int len);
    virtual int SendText(const std::string& text);
    // Sends as much of the bytes as the system takes now and keeps none of them:
    // returns the count taken (0 when none), -1 when the socket failed. OnDataSent
    // follows once the socket can take more; the caller keeps the rest and offers it
    // again then. Bytes queued by Send go first.
    int SendNow(const void* data, int len);
    virtual void StartNameLookup(const std::string& host);
    virtual void CancelNameLookup();
    virtual std::string PeerAddressText();
    virtual int GetPeerName(sockaddr_in& name);
    virtual std::string LocalPortText();
    virtual int LocalSocketAddress(sockaddr_in& name);
    // The numeric address of the open handle's own end ("" when the system cannot tell).
    std::string LocalAddressText();
    // True when the open handle is an IPv6 socket.
    bool IsIPv6();
    // Addr is an IPv6 address text (the socket then opens as IPv6). An IPv6 listener
    // takes IPv6 connections only.
    static bool IsIPv6AddressText(const std::string& text);
    // Options of the open handle; false (LastError set) when the system refuses one.
    bool SetOobInline(bool on);
    bool SetNoDelay(bool on);  // small writes go out at once (no coalescing)
    bool SetBufferSizes(int receiveBytes, int sendBytes);
    // The peer's address of an accepted handle that no component has taken over yet
    // ("" when the system cannot tell).
    static std::string PeerAddressOf(SOCKET h);
    // Numeric text of an IPv4 or IPv6 socket address ("" for another kind).
    static std::string AddressText(const sockaddr* a, int len);
    // Ends an accepted handle that no component takes over: sends text (as far as the
    // system takes it at once) and closes the handle.
    static void Refuse(SOCKET h, const std::string& text);
    virtual void Shutdown(int how);
    virtual void Pause();
    virtual void Resume();

    // Blocking calls, for programs that want them (the FTP server never blocks).
    // They wait through WaitCtrl (or, when MultiThreaded, by polling this socket's
    // own messages against the clock).
    TCustomWait* WaitCtrl() const { return waitCtrl_; }
    void SetWaitCtrl(TCustomWait* wait);
    // One line (without CR and LF, at most 253 characters; a longer one is ended there
    // and fires OnLineTooLong), or what came before the connection closed or the time ran out.
    virtual void ReadLine(int timeoutSecs, std::string& line);
    // True when the state was reached (wsClosed also ends a wait for wsConnected).
    virtual bool Wait(int timeoutSecs, TSocketState state);
    // Sends the queue, waiting at most FlushTimeout seconds.
    virtual void Flush();
    // Processes messages (reading what arrives) until the socket has closed.
    virtual void WaitUntilClosed();

    const char* ClassName() const override { return "TCustomAsyncSocket"; }

protected:
    virtual void WndProc(TMessage& msg);
    virtual void SetDefaults();
    virtual void BindAnyAddress();
    virtual void RaiseFormattedOrOnError(const std::string& text);
    virtual void RaiseOrOnError(const std::string& text);
    // Returns whether a handler is assigned.
    virtual bool FireDataAvailable(uint16_t error);
    virtual void FireSessionAvailable(uint16_t error);
    virtual void FireSessionConnected(uint16_t error);
    virtual void FireSessionClosed(uint16_t error);
    virtual void FireDataSent(uint16_t error);
    virtual void FireChangeState(TSocketState oldState, TSocketState newState);
    virtual void FireDnsLookupDone(uint16_t error);
    virtual void FireError();

    void ChangeState(TSocketState newState);
    void Notification(TComponent* component, TOperation operation) override;
    // One step of a pending ReadLine: reads what is there; true when the line ended.
    bool LineStep();
    // Starts the wait (seconds), runs until done() or the time is out; false on time out.
    bool BlockUntil(int timeoutSecs, const std::function<bool()>& done);
    // Reports the last Windows Sockets error of function.
    void SocketError(const std::string& function);
    void TryToSend();
    // One send() of the stream (or datagram): the bytes taken, 0 when the system takes
    // none now, -1 when the socket failed (closed, or the error reported).
    int SendSome(const char* data, int len);
    // Appends bytes to the send queue.
    void Enqueue(const char* data, int len);
    // Unsent bytes dropped; a queue block grown for a large send goes back to the
    // small default, so an idle socket holds no large block.
    void ResetQueue();
    // Everything went: OnDataSent from the message loop, one notification pending at a time.
    void AnnounceSent();
    void ReceiveLoop();
    void ApplyLinger();
    void InternalClose(bool shut);
    void ResolveAddress();
    void AsyncSelect(long mask, const char* what);
    // Takes the first select of a new handle: events still queued for this window came
    // from handles closed before it, and the system hands a closed handle's number out
    // again at once, so they would pass for the new handle's own.
    void SelectNewHandle(long mask, const char* what);

    SOCKET hSocket_ = INVALID_SOCKET;
    TSocketState state_ = wsClosed;
    sockaddr_in sin_{};
    sockaddr_in6 sin6_{};  // the address when Addr is an IPv6 address (ipv6_)
    bool ipv6_ = false;
    // The resolved address with the assigned port, for bind and connect.
    const sockaddr* TargetAddress(int& len);
    bool closedEventFired_ = false;

private:
    void HandleSelect(SOCKET s, WORD event, WORD error);
    void HandleDnsReply(HANDLE request, WORD error);

    HWND window_ = nullptr;
    std::string addrText_, portText_, protoText_ = "tcp";
    int proto_ = IPPROTO_TCP;
    int type_ = SOCK_STREAM;
    bool portAssigned_ = false, addrAssigned_ = false, addrResolved_ = false, protoAssigned_ = true;
    int64_t readCount_ = 0;
    TSocketSendFlags sendFlags_ = wsSendNormal;
    bool allSent_ = true;
    bool sentAnnounced_ = false;
    std::vector<std::unique_ptr<TBuffer>> queue_;
    bool paused_ = false;
    HANDLE dnsRequest_ = nullptr;
    std::vector<char> hostEntry_ = std::vector<char>(1025);
    std::unique_ptr<TStringList> dnsResultList_;
    TCustomWait* waitCtrl_ = nullptr;
    bool lineReadPending_ = false, lineDone_ = false;
    std::string lineBuf_;
    bool stateWaiting_ = false;
    TSocketState awaitedState_ = wsInvalidState;
};

// Socket components alive in the process (leak checks).
int AsyncSocketCount();

class TAsyncSocket : public TCustomAsyncSocket {
public:
    using TCustomAsyncSocket::TCustomAsyncSocket;
    const char* ClassName() const override { return "TAsyncSocket"; }
};
