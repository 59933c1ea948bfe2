/*
 * Implements a message-driven socket component on Windows Sockets. Each instance owns a hidden
 * window that receives WSAAsyncSelect notifications and host look-up replies; WndProc routes them
 * to HandleSelect or HandleDnsReply, which fire the On... events. Outgoing data goes straight to
 * the system when it can and is otherwise queued in TBuffer blocks that TryToSend drains on
 * FD_WRITE. Port, Proto and Addr change only while closed; Connect or Listen resolves them and
 * opens the handle, and InternalClose returns everything to SetDefaults. ReadLine, Wait and Flush
 * block by pumping messages through a wait control or, when MultiThreaded, the socket's own
 * window.
 */
#include "socket/AsyncSocket.h"

#include <algorithm>
#include <cstring>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "socket/AsyncSocketErrors.h"

namespace {

// Counts live instances; the destructor that brings it to zero calls WSACleanup.
int gSocketCount = 0;
bool gAsyncSocketStarted = false;

// Cleans up a started Windows Sockets at program end.
struct TAsyncSocketCleanup {
    ~TAsyncSocketCleanup() {
        if (gAsyncSocketStarted) WSACleanup();
    }
} gCleanup;

// The masks differ only in FD_ACCEPT and FD_CONNECT: Connect asks for both, Listen drops
// FD_CONNECT, and an adopted connection drops FD_ACCEPT.
constexpr long kConnectedMask = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;            // 51
constexpr long kConnectMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;  // 59
constexpr long kListenMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;                // 43
// Default size of a queue block; a larger block is made only for a single write that does not fit
// this size.
constexpr int kQueueBufSize = 1514;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips leading spaces, then reads decimal digits up to the first non-digit: "80abc" gives 80, and
// text with no digits gives 0.
int LeadingNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    int v = 0;
    while (i < s.size() && IsDigit(s[i]))
        v = v * 10 + (s[i++] - '0');
    return v;
}

}  // namespace

int AsyncSocketCount() {
    return gSocketCount;
}

// The window is created first so its failure throws before the count changes; Windows Sockets
// version 1.1 is started only by the first instance, and on failure the count and window are
// undone before throwing.
TCustomAsyncSocket::TCustomAsyncSocket(TComponent* owner)
    : TComponent(owner), dnsResultList_(std::make_unique<TStringList>()) {
    window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    if (!window_) throw ESocketException("Cannot create the socket's window");
    SetDefaults();
    ++gSocketCount;
    if (!gAsyncSocketStarted) {
        WSADATA data;
        int err = WSAStartup(MAKEWORD(1, 1), &data);
        if (err != 0) {
            --gSocketCount;
            DeallocateHWnd(window_);
            throw ESocketException(Format("%s: WSAStartup error #%d", "wsock32.dll", err));
        }
        gAsyncSocketStarted = true;
    }
}

// Destroying lets the close and cancel paths skip their events through IsDestroying; any exception
// from them is swallowed so the destructor always finishes, and a handle still open is closed
// directly.
TCustomAsyncSocket::~TCustomAsyncSocket() {
    Destroying();
    try {
        if (dnsRequest_) CancelNameLookup();
        if (state_ != wsClosed) Close();
    } catch (...) {}
    if (hSocket_ != INVALID_SOCKET) {
        closesocket(hSocket_);
        hSocket_ = INVALID_SOCKET;
    }
    if (--gSocketCount == 0 && gAsyncSocketStarted) {
        WSACleanup();
        gAsyncSocketStarted = false;
    }
    DeallocateHWnd(window_);
}

// Returns every field to the closed state: IPv4 with no address, TCP, no port or address assigned,
// linger on with timeout 0, a 60-second flush timeout. protoAssigned_ is true because TCP is
// already set.
void TCustomAsyncSocket::SetDefaults() {
    std::memset(&sin_, 0, sizeof sin_);
    sin_.sin_family = AF_INET;
    proto_ = IPPROTO_TCP;
    type_ = SOCK_STREAM;
    protoText_ = "tcp";
    portAssigned_ = addrAssigned_ = addrResolved_ = false;
    protoAssigned_ = true;
    hSocket_ = INVALID_SOCKET;
    state_ = wsClosed;
    readCount_ = 0;
    LingerOnOff = wsLingerOn;
    LingerTimeout = 0;
    FlushTimeout = 60;
    sendFlags_ = wsSendNormal;
    // Bytes still queued belong to the connection that ended: never send them on the next one.
    ResetQueue();
    allSent_ = true;
    sentAnnounced_ = false;
    paused_ = false;
    closedEventFired_ = false;
}

// ---- properties

void TCustomAsyncSocket::SetPort(const std::string& value) {
    if (state_ != wsClosed) {
        RaiseOrOnError("Cannot change Port if not closed");
        return;
    }
    // portAssigned_ is cleared before parsing, so a failed conversion leaves the port unassigned;
    // setting the same text again while assigned changes nothing.
    std::string v = Trim(value);
    if (v == portText_ && portAssigned_) return;
    portText_ = v;
    portAssigned_ = false;
    if (v.empty()) return;
    if (IsDigit(v[0])) {
        // A number is taken in host order and converted with htons: "80" stores htons(80).
        sin_.sin_port = htons(static_cast<u_short>(LeadingNumber(v)));
        portAssigned_ = true;
        return;
    }
    servent* se = getservbyname(v.c_str(), protoText_.empty() ? nullptr : protoText_.c_str());
    if (!se) {
        RaiseOrOnError("SetPort: Cannot convert port '" + value + "'");
        return;
    }
    // getservbyname's s_port is already in network order, so it is stored as it is.
    sin_.sin_port = static_cast<u_short>(se->s_port);
    portAssigned_ = true;
}

void TCustomAsyncSocket::SetProto(const std::string& value) {
    if (state_ != wsClosed) {
        RaiseOrOnError("Cannot change Proto if not closed");
        return;
    }
    std::string v = Trim(value);
    if (v == protoText_ && protoAssigned_) return;
    protoText_ = v;
    protoAssigned_ = false;
    // Empty text and "not found" leave the protocol unassigned, with proto_ and type_ as they
    // were.
    if (v.empty() || v == "not found") return;
    int p;
    if (IsDigit(v[0])) {
        p = LeadingNumber(v);
    } else {
        protoent* pe = getprotobyname(v.c_str());
        if (!pe) {
            RaiseOrOnError("SetProto: Cannot convert protocol '" + value + "'");
            return;
        }
        p = pe->p_proto;
    }
    proto_ = p;
    // UDP selects a datagram socket; every other protocol number a stream socket.
    type_ = p == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    protoAssigned_ = true;
}

void TCustomAsyncSocket::SetAddr(const std::string& value) {
    if (state_ != wsClosed) {
        RaiseOrOnError("Cannot change Addr if not closed");
        return;
    }
    std::string v = Trim(value);
    if (v == addrText_ && addrAssigned_) return;
    addrText_ = v;
    // Only the text is stored; ResolveAddress converts it at the next Connect or Listen, so a host
    // name is looked up then.
    addrAssigned_ = !v.empty();
    addrResolved_ = false;
}

// Text with a colon is taken as a numeric IPv6 address only; other text as dotted IPv4 or, failing
// that, a host name whose first address is used. Failure throws directly, without passing through
// OnError. The result is kept until SetAddr clears addrResolved_.
void TCustomAsyncSocket::ResolveAddress() {
    if (addrResolved_) return;
    ipv6_ = IsIPv6AddressText(addrText_);
    if (ipv6_) {
        addrinfo hints{}, *found = nullptr;
        hints.ai_family = AF_INET6;
        hints.ai_flags = AI_NUMERICHOST;
        if (getaddrinfo(addrText_.c_str(), nullptr, &hints, &found) != 0 || !found ||
            found->ai_addrlen < static_cast<int>(sizeof sin6_)) {
            if (found) freeaddrinfo(found);
            throw ESocketException(Format("SetAddr: Cannot convert host address '%s'", addrText_));
        }
        std::memcpy(&sin6_, found->ai_addr, sizeof sin6_);
        freeaddrinfo(found);
        addrResolved_ = true;
        return;
    }
    unsigned long a = inet_addr(addrText_.c_str());
    if (a == INADDR_NONE && addrText_ != "255.255.255.255") {
        hostent* he = gethostbyname(addrText_.c_str());
        if (!he || !he->h_addr_list[0])
            throw ESocketException(Format("SetAddr: Cannot convert host address '%s'", addrText_));
        std::memcpy(&a, he->h_addr_list[0], sizeof a);
    }
    sin_.sin_addr.s_addr = a;
    addrResolved_ = true;
}

bool TCustomAsyncSocket::IsIPv6AddressText(const std::string& text) {
    return text.find(':') != std::string::npos;
}

// The port always lives in sin_; for IPv6 it is copied into sin6_ on each call so SetPort applies
// to both families.
const sockaddr* TCustomAsyncSocket::TargetAddress(int& len) {
    if (ipv6_) {
        sin6_.sin6_port = sin_.sin_port;
        len = sizeof sin6_;
        return reinterpret_cast<const sockaddr*>(&sin6_);
    }
    len = sizeof sin_;
    return reinterpret_cast<const sockaddr*>(&sin_);
}

void TCustomAsyncSocket::SetSendFlags(int flags) {
    if (flags != wsSendNormal && flags != wsSendUrgent) {
        RaiseOrOnError("Invalid SendFlags");
        return;
    }
    sendFlags_ = static_cast<TSocketSendFlags>(flags);
}

// Bytes readable now via FIONREAD; -1 after SocketError when there is no handle or the query
// fails.
int TCustomAsyncSocket::RcvdCount() {
    u_long n = 0;
    if (hSocket_ == INVALID_SOCKET || ioctlsocket(hSocket_, FIONREAD, &n) == SOCKET_ERROR) {
        SocketError("ioctlSocket");
        return -1;
    }
    return static_cast<int>(n);
}

// ---- errors and events

void TCustomAsyncSocket::SocketError(const std::string& function) {
    // When WSAGetLastError reads 0 the previously stored LastError is reported instead.
    int code = WSAGetLastError();
    if (code == 0) code = LastError;
    LastError = code;
    // A reset or unconnected socket is closed and marked wsClosed before the error is reported, so
    // handlers see the closed state.
    if ((code == WSAECONNRESET || code == WSAENOTCONN) && hSocket_ != INVALID_SOCKET) {
        closesocket(hSocket_);
        hSocket_ = INVALID_SOCKET;
        ChangeState(wsClosed);
    }
    RaiseOrOnError(AsyncSocketErrorText(code, function));
}

// With OnError set the handler runs and the text is dropped; otherwise ESocketException is thrown.
// Every caller therefore returns right after calling it.
void TCustomAsyncSocket::RaiseOrOnError(const std::string& text) {
    if (OnError) {
        FireError();
        return;
    }
    throw ESocketException(text);
}

void TCustomAsyncSocket::RaiseFormattedOrOnError(const std::string& text) {
    RaiseOrOnError(text);
}

// The result tells ReceiveLoop whether a handler exists; without one it stops at once.
bool TCustomAsyncSocket::FireDataAvailable(uint16_t error) {
    if (!OnDataAvailable) return false;
    OnDataAvailable(this, error);
    return true;
}
void TCustomAsyncSocket::FireSessionAvailable(uint16_t error) {
    if (OnSessionAvailable) OnSessionAvailable(this, error);
}
void TCustomAsyncSocket::FireSessionConnected(uint16_t error) {
    if (OnSessionConnected) OnSessionConnected(this, error);
}
void TCustomAsyncSocket::FireSessionClosed(uint16_t error) {
    if (OnSessionClosed) OnSessionClosed(this, error);
}
void TCustomAsyncSocket::FireDataSent(uint16_t error) {
    if (OnDataSent) OnDataSent(this, error);
}
void TCustomAsyncSocket::FireChangeState(TSocketState oldState, TSocketState newState) {
    if (OnChangeState) OnChangeState(this, oldState, newState);
}
void TCustomAsyncSocket::FireDnsLookupDone(uint16_t error) {
    if (OnDnsLookupDone) OnDnsLookupDone(this, error);
}
void TCustomAsyncSocket::FireError() {
    if (OnError) OnError(this);
}

// The state changes before the event, so handlers see the new state. A pending Wait is stopped
// when its state is reached, or when it awaits wsConnected and the socket closes instead.
void TCustomAsyncSocket::ChangeState(TSocketState newState) {
    TSocketState old = state_;
    state_ = newState;
    FireChangeState(old, newState);
    if (stateWaiting_ && (newState == awaitedState_ || (awaitedState_ == wsConnected && newState == wsClosed)) &&
        waitCtrl_ && waitCtrl_->Running())
        waitCtrl_->StopWait();
}

// ---- blocking calls

void TCustomAsyncSocket::SetWaitCtrl(TCustomWait* wait) {
    // FreeNotification makes the wait control report its destruction through Notification, which
    // clears the pointer.
    if (waitCtrl_) RemoveFreeNotification(waitCtrl_);
    waitCtrl_ = wait;
    if (waitCtrl_) FreeNotification(waitCtrl_);
}

void TCustomAsyncSocket::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == waitCtrl_) waitCtrl_ = nullptr;
}

// Returns true once done() holds and false on timeout. When MultiThreaded it pumps only this
// socket's window messages, sleeping up to 10 ms between checks; otherwise the wait control
// decides when to stop while the application loop runs, so waitCtrl_ must be set.
bool TCustomAsyncSocket::BlockUntil(int timeoutSecs, const std::function<bool()>& done) {
    if (done()) return true;
    if (MultiThreaded) {
        DWORD end = GetTickCount() + static_cast<DWORD>(timeoutSecs) * 1000;
        while (!done()) {
            // The signed difference survives the tick counter wrapping: end 0x10 after a wrap with
            // now 0xFFFFFFF0 gives -32, still waiting.
            if (static_cast<int>(GetTickCount() - end) >= 0) return false;
            MSG msg;
            while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }
    waitCtrl_->SetCaption(IntToStr(timeoutSecs));
    waitCtrl_->StartWait();
    while (!done() && waitCtrl_ && waitCtrl_->Running())
        Application->HandleMessage();
    bool ok = done();
    if (waitCtrl_ && waitCtrl_->Running()) waitCtrl_->StopWait();
    return ok;
}

// Reads one byte at a time so nothing past the line's '\n' is consumed. Carriage returns are
// dropped; the line ends on '\n', on close, on reset, or once it passes 253 characters after
// OnLineTooLong. Returns false only when no byte is waiting yet.
bool TCustomAsyncSocket::LineStep() {
    for (;;) {
        char ch;
        int r = recv(hSocket_, &ch, 1, 0);
        if (r == 1) {
            ++readCount_;
            if (ch == '\n') return lineDone_ = true;
            if (ch == '\r') continue;
            lineBuf_ += ch;
            if (lineBuf_.size() > 253) {
                if (OnLineTooLong) OnLineTooLong(this);
                return lineDone_ = true;
            }
            continue;
        }
        if (r == 0) return lineDone_ = true;  // closed: the line ends
        int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK) return false;
        if (e == WSAECONNRESET) return lineDone_ = true;
        LastError = e;
        // The line is marked done before the error is reported, so if OnError returns the waiting
        // ReadLine ends.
        lineDone_ = true;
        SocketError("ReadLine");
        return true;
    }
}

// Reads one line into line, blocking up to timeoutSecs. While lineReadPending_ is set, FD_READ
// feeds LineStep instead of OnDataAvailable; on timeout line gets whatever was collected.
void TCustomAsyncSocket::ReadLine(int timeoutSecs, std::string& line) {
    line.clear();
    if (!waitCtrl_ && !MultiThreaded) {
        RaiseOrOnError("No wait object assigned");
        return;
    }
    lineBuf_.clear();
    lineDone_ = false;
    lineReadPending_ = true;
    try {
        if (hSocket_ != INVALID_SOCKET) LineStep();
        BlockUntil(timeoutSecs, [this] { return lineDone_ || hSocket_ == INVALID_SOCKET; });
    } catch (...) {
        lineReadPending_ = false;
        throw;
    }
    lineReadPending_ = false;
    line = lineBuf_;
}

// Returns true only when the exact state is reached; a close while awaiting wsConnected ends the
// wait early with false.
bool TCustomAsyncSocket::Wait(int timeoutSecs, TSocketState state) {
    if (!waitCtrl_ && !MultiThreaded) {
        WSASetLastError(WSANO_DATA);
        SocketError("TAsyncSocket.Wait");
        return false;
    }
    auto reached = [this, state] { return state_ == state || (state == wsConnected && state_ == wsClosed); };
    stateWaiting_ = true;
    awaitedState_ = state;
    bool ok = false;
    try {
        ok = BlockUntil(timeoutSecs, reached) && state_ == state;
    } catch (...) {
        stateWaiting_ = false;
        throw;
    }
    stateWaiting_ = false;
    return ok;
}

// Retries TryToSend at each check for up to FlushTimeout seconds; returns at once when nothing is
// queued.
void TCustomAsyncSocket::Flush() {
    if (allSent_) return;
    if (!waitCtrl_ && !MultiThreaded) {
        RaiseOrOnError("No wait object assigned");
        return;
    }
    BlockUntil(FlushTimeout, [this] {
        TryToSend();
        return allSent_ || hSocket_ == INVALID_SOCKET;
    });
}

// Pumps messages with no time limit until the socket is closed or its handle is gone.
void TCustomAsyncSocket::WaitUntilClosed() {
    while (state_ != wsClosed && hSocket_ != INVALID_SOCKET) {
        if (MultiThreaded) {
            MSG msg;
            while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            if (state_ != wsClosed) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        } else {
            Application->HandleMessage();
        }
    }
}

// ---- set-up

void TCustomAsyncSocket::ApplyLinger() {
    // wsLingerNoSet leaves the system's linger setting alone; LingerTimeout is in seconds.
    if (LingerOnOff == wsLingerNoSet) return;
    if (hSocket_ == INVALID_SOCKET) {
        RaiseOrOnError("Cannot set linger option at this time");
        return;
    }
    linger l;
    l.l_onoff = static_cast<u_short>(LingerOnOff == wsLingerOn ? 1 : 0);
    l.l_linger = static_cast<u_short>(LingerTimeout);
    if (setsockopt(hSocket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l) == SOCKET_ERROR)
        SocketError("setsockopt(SO_LINGER)");
}

void TCustomAsyncSocket::AsyncSelect(long mask, const char* what) {
    if (WSAAsyncSelect(hSocket_, window_, WM_ASYNCSELECT, mask) == SOCKET_ERROR) SocketError(what);
}

// Posted notifications still queued from before are removed, so they are not handled as events of
// the new selection.
void TCustomAsyncSocket::SelectNewHandle(long mask, const char* what) {
    MSG stale;
    while (PeekMessageA(&stale, window_, WM_ASYNCSELECT, WM_ASYNCSELECT, PM_REMOVE)) {}
    AsyncSelect(mask, what);
}

// Binds to the wildcard address with port 0, so the system chooses the local port.
void TCustomAsyncSocket::BindAnyAddress() {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (bind(hSocket_, reinterpret_cast<sockaddr*>(&any), sizeof any) == SOCKET_ERROR) {
        RaiseFormattedOrOnError(Format("winsock.bind failed, error #%d", WSAGetLastError()));
        return;
    }
    int len = sizeof any;
    if (getsockname(hSocket_, reinterpret_cast<sockaddr*>(&any), &len) == SOCKET_ERROR) {
        RaiseFormattedOrOnError(Format("winsock.getsockname failed, error #%d", WSAGetLastError()));
        return;
    }
}

// Checks port, address and protocol in that order. Stream sockets get linger, keep-alive and
// address reuse; datagram sockets are bound locally and, for the broadcast address, allowed to
// broadcast. A datagram socket counts as connected at once; a stream socket stays wsConnecting
// until FD_CONNECT.
void TCustomAsyncSocket::Connect() {
    if (hSocket_ != INVALID_SOCKET && state_ != wsClosed) {
        RaiseOrOnError("Connect: Socket already in use");
        return;
    }
    if (!portAssigned_) {
        RaiseOrOnError("Connect: No Port Specified");
        return;
    }
    if (!addrAssigned_) {
        RaiseOrOnError("Connect: No IP Address Specified");
        return;
    }
    if (!protoAssigned_) {
        RaiseOrOnError("Connect: No Protocol Specified");
        return;
    }
    ResolveAddress();
    hSocket_ = socket(ipv6_ ? AF_INET6 : PF_INET, type_, proto_);
    if (hSocket_ == INVALID_SOCKET) {
        SocketError("Connect (socket)");
        return;
    }
    ChangeState(wsOpened);
    BOOL on = TRUE;
    if (type_ == SOCK_DGRAM) {
        BindAnyAddress();
        if (sin_.sin_addr.s_addr == INADDR_BROADCAST &&
            setsockopt(hSocket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) ==
                SOCKET_ERROR) {
            SocketError("setsockopt(SO_BROADCAST)");
            return;
        }
    } else {
        ApplyLinger();
        if (setsockopt(hSocket_, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on) ==
            SOCKET_ERROR) {
            SocketError("setsockopt(SO_KEEPALIVE)");
            return;
        }
        if (setsockopt(hSocket_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) ==
            SOCKET_ERROR) {
            SocketError("setsockopt(SO_REUSEADDR)");
            return;
        }
    }
    // Selecting before connect makes the socket nonblocking, so connect returns at once and its
    // outcome arrives as FD_CONNECT.
    SelectNewHandle(kConnectMask, "WSAAsyncSelect");
    if (type_ == SOCK_DGRAM) {
        ChangeState(wsConnected);
        FireSessionConnected(0);
        return;
    }
    int targetLen = 0;
    const sockaddr* target = TargetAddress(targetLen);
    if (connect(hSocket_, target, targetLen) == SOCKET_ERROR) {
        int e = WSAGetLastError();
        if (e != WSAEWOULDBLOCK) {
            LastError = e;
            SocketError("Connect");
            return;
        }
    }
    ChangeState(wsConnecting);
}

// Returns 0 on success and -1 on failure when OnError handles it. Checks port, protocol and
// address in that order; a datagram socket passes through bound and listening to connected at once
// and fires OnSessionConnected.
int TCustomAsyncSocket::Listen() {
    const char* missing = !portAssigned_    ? "listen: port not assigned"
                          : !protoAssigned_ ? "listen: protocol not assigned"
                          : !addrAssigned_  ? "listen: address not assigned"
                                            : nullptr;
    if (missing) {
        WSASetLastError(WSAEINVAL);
        LastError = WSAEINVAL;
        SocketError(missing);
        return -1;
    }
    ResolveAddress();
    hSocket_ = socket(ipv6_ ? AF_INET6 : PF_INET, type_, proto_);
    if (hSocket_ == INVALID_SOCKET) {
        SocketError("socket");
        return -1;
    }
    if (ipv6_) {
        // IPv6 only: IPv4 clients have a listener of their own on the same port.
        DWORD only = 1;
        setsockopt(hSocket_, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
    }
    int targetLen = 0;
    const sockaddr* target = TargetAddress(targetLen);
    if (bind(hSocket_, target, targetLen) == SOCKET_ERROR) {
        int e = WSAGetLastError();
        // The error is kept across Close, which may change what WSAGetLastError returns.
        Close();
        WSASetLastError(e);
        SocketError("Bind");
        return -1;
    }
    ChangeState(wsBound);
    if (type_ == SOCK_DGRAM) {
        ChangeState(wsListening);
        ChangeState(wsConnected);
        FireSessionConnected(0);
    } else {
        // The system's maximum backlog: a burst of clients must not be refused.
        if (listen(hSocket_, SOMAXCONN) == SOCKET_ERROR) {
            SocketError("Listen");
            return -1;
        }
        ChangeState(wsListening);
    }
    // Incoming connections arrive as FD_ACCEPT and fire OnSessionAvailable, whose handler can call
    // Accept.
    SelectNewHandle(kListenMask, "WSAASyncSelect");
    return 0;
}

// Returns the accepted handle, which the caller then owns, for example to hand to another
// instance's Dup.
SOCKET TCustomAsyncSocket::Accept() {
    if (state_ != wsListening) {
        WSASetLastError(WSAEINVAL);
        SocketError("not a listening socket");
        return INVALID_SOCKET;
    }
    sockaddr_storage from{};
    int len = sizeof from;
    SOCKET h = accept(hSocket_, reinterpret_cast<sockaddr*>(&from), &len);
    // Only an IPv4 peer fits sin_, so only that is copied.
    if (h != INVALID_SOCKET && from.ss_family == AF_INET) std::memcpy(&sin_, &from, sizeof sin_);
    if (h == INVALID_SOCKET) {
        // A connection reset before it was taken is that connection's failure: the
        // listening handle stays open.
        LastError = WSAGetLastError();
        RaiseOrOnError(AsyncSocketErrorText(LastError, "Accept"));
        return INVALID_SOCKET;
    }
    return h;
}

// Adopts an accepted handle: an open one is closed first, then linger, the connected event mask
// and wsConnected follow. closedEventFired_ is cleared so the new connection reports its own
// close.
void TCustomAsyncSocket::Dup(SOCKET newHSocket) {
    if (newHSocket == 0 || newHSocket == INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        SocketError("Dup");
        return;
    }
    if (state_ != wsClosed) {
        if (hSocket_ != INVALID_SOCKET && closesocket(hSocket_) == SOCKET_ERROR) {
            hSocket_ = INVALID_SOCKET;
            SocketError("Dup (closesocket)");
            return;
        }
        hSocket_ = INVALID_SOCKET;
        ChangeState(wsClosed);
    }
    hSocket_ = newHSocket;
    closedEventFired_ = false;
    ApplyLinger();
    SelectNewHandle(kConnectedMask, "WSAAsyncSelect");
    ChangeState(wsConnected);
}

// ---- data

int TCustomAsyncSocket::Receive(void* buffer, int size) {
    // Bytes read, 0 on graceful close, negative with LastError set. readCount_ is how ReceiveLoop
    // tells whether the handler read anything.
    int r = recv(hSocket_, static_cast<char*>(buffer), size, 0);
    if (r < 0)
        LastError = WSAGetLastError();
    else
        readCount_ += r;
    return r;
}

int TCustomAsyncSocket::ReceiveFrom(void* buffer, int size, sockaddr_in& from, int& fromLen) {
    int r = recvfrom(hSocket_, static_cast<char*>(buffer), size, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (r < 0)
        LastError = WSAGetLastError();
    else
        readCount_ += r;
    return r;
}

// Returns len whenever the socket is connected and no send fails, since what the system refuses is
// queued.
int TCustomAsyncSocket::Send(const void* data, int len) {
    if (state_ != wsConnected) {
        WSASetLastError(WSAENOTCONN);
        SocketError("Send");
        return -1;
    }
    allSent_ = false;
    SOCKET s = hSocket_;
    if (len > 0) {
        const char* p = static_cast<const char*>(data);
        int left = len;
        // A direct send happens only with nothing queued, so bytes keep their order; datagrams
        // always go through the queue.
        if (QueuedBytes() == 0 && type_ == SOCK_STREAM) {
            // Straight from the caller's bytes: only what the system refuses is copied.
            int r = SendSome(p, left);
            if (r < 0) return -1;
            p += r;
            left -= r;
        }
        if (left > 0) Enqueue(p, left);
    }
    TryToSend();
    // OnDataSent always comes later from the message loop, never inside Send.
    if (allSent_ && hSocket_ == s && hSocket_ != INVALID_SOCKET) AnnounceSent();
    return len > 0 ? len : 0;
}

// Unlike Send, nothing is queued: returns how many bytes the system took, which may be fewer than
// len, leaving the rest to the caller. If queued bytes remain after TryToSend, none of data is
// sent and 0 comes back.
int TCustomAsyncSocket::SendNow(const void* data, int len) {
    if (state_ != wsConnected) {
        WSASetLastError(WSAENOTCONN);
        SocketError("Send");
        return -1;
    }
    allSent_ = false;
    SOCKET s = hSocket_;
    TryToSend();
    if (hSocket_ != s) return -1;
    const char* p = static_cast<const char*>(data);
    int taken = 0;
    // Until the system refuses: Windows Sockets posts the next FD_WRITE only after a
    // send has failed with WSAEWOULDBLOCK.
    while (allSent_ && taken < len) {
        int r = SendSome(p + taken, len - taken);
        if (r < 0) return -1;
        if (r == 0) {
            allSent_ = false;
            return taken;
        }
        taken += r;
    }
    // Everything went: OnDataSent comes from the message loop, never inside the call.
    if (allSent_ && hSocket_ == s && hSocket_ != INVALID_SOCKET) AnnounceSent();
    return taken;
}

int TCustomAsyncSocket::SendText(const std::string& text) {
    return Send(text.data(), static_cast<int>(text.size()));
}

// Posts an FD_WRITE to this socket's own window so OnDataSent runs from the message loop;
// sentAnnounced_ keeps to one posted message until HandleSelect clears it.
void TCustomAsyncSocket::AnnounceSent() {
    if (sentAnnounced_) return;
    sentAnnounced_ = true;
    PostMessage(window_, WM_ASYNCSELECT, static_cast<WPARAM>(hSocket_), WSAMAKESELECTREPLY(FD_WRITE, 0));
}

int TCustomAsyncSocket::QueuedBytes() const {
    int n = 0;
    for (const auto& b : queue_)
        n += b->WrCount() - b->RdCount();
    return n;
}

// Sending 5000 bytes of which the system takes 3000 leaves 2000: 1514 fill the empty default block
// and a new 1514-byte block holds the other 486.
void TCustomAsyncSocket::Enqueue(const char* p, int left) {
    // Append into the last block as far as it has room, the rest into one block big
    // enough to hold it (so big blocks go out in few sends).
    if (!queue_.empty()) {
        int n = queue_.back()->Write(p, left);
        p += n;
        left -= n;
    }
    if (left <= 0) return;
    // A lone block that was never written is replaced rather than left empty in front of the new
    // one.
    if (queue_.size() == 1 && queue_.back()->WrCount() == 0)
        queue_.back() = std::make_unique<TBuffer>(std::max(kQueueBufSize, left));
    else
        queue_.push_back(std::make_unique<TBuffer>(std::max(kQueueBufSize, left)));
    queue_.back()->Write(p, left);
}

// Leaves exactly one empty block of the default size: extra blocks are dropped, an oversized first
// block replaced, any other emptied in place.
void TCustomAsyncSocket::ResetQueue() {
    if (queue_.size() > 1) queue_.resize(1);
    if (queue_.empty())
        queue_.push_back(std::make_unique<TBuffer>(kQueueBufSize));
    else if (queue_.front()->BufSize() > kQueueBufSize)
        queue_.front() = std::make_unique<TBuffer>(kQueueBufSize);
    else
        queue_.front()->Remove(queue_.front()->WrCount());
}

// Returns the bytes taken, 0 when the system would block, or -1 after a failure. Datagrams go to
// the IPv4 address in sin_. Errors that end the connection close it without SocketError; others
// are reported.
int TCustomAsyncSocket::SendSome(const char* p, int len) {
    int r = type_ == SOCK_DGRAM ? sendto(hSocket_, p, len, sendFlags_, reinterpret_cast<sockaddr*>(&sin_), sizeof sin_)
                                : send(hSocket_, p, len, sendFlags_);
    if (r != SOCKET_ERROR) return r;
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return 0;
    LastError = e;
    if (e == WSAEINVAL || e == WSAENOTSOCK || e == WSAECONNRESET || e == WSAENOTCONN) {
        Close();
        return -1;
    }
    WSASetLastError(e);
    SocketError("TryToSend failed");
    return -1;
}

// Sends from the front block until the system blocks or fails, dropping blocks read to the end;
// allSent_ is set only when the last block is empty.
void TCustomAsyncSocket::TryToSend() {
    if (hSocket_ == INVALID_SOCKET || queue_.empty()) return;
    for (;;) {
        TBuffer& b = *queue_.front();
        int len = 0;
        const char* p = b.Peek(len);
        if (len > 0) {
            int r = SendSome(p, len);
            if (r <= 0) return;
            b.Remove(r);
            // After a partial send, try again: Windows Sockets posts the next FD_WRITE
            // only after a send has failed with WSAEWOULDBLOCK.
            continue;
        }
        if (queue_.size() > 1) {
            queue_.erase(queue_.begin());
            continue;
        }
        // Drained: a block grown for a large send is not kept.
        if (b.BufSize() > kQueueBufSize) ResetQueue();
        allSent_ = true;
        return;
    }
}

// Calls OnDataAvailable while data remains and the handler keeps reading, stopping when the
// handler is missing, the handle changes or an error is recorded.
void TCustomAsyncSocket::ReceiveLoop() {
    for (;;) {
        LastError = 0;
        SOCKET s = hSocket_;
        int64_t before = readCount_;
        if (lineReadPending_) {
            if (lineDone_ || LineStep()) return;  // the rest waits for the next ReadLine
            return;
        }
        if (!FireDataAvailable(0)) return;
        if (hSocket_ != s || hSocket_ == INVALID_SOCKET || LastError != 0) return;
        u_long waiting = 0;
        if (ioctlsocket(hSocket_, FIONREAD, &waiting) == SOCKET_ERROR) {
            LastError = WSAGetLastError();
            return;
        }
        // Looping when readCount_ is unchanged would call the handler forever on the same waiting
        // bytes.
        if (waiting == 0 || readCount_ == before) return;  // drained, or the handler took nothing
    }
}

// ---- closing

void TCustomAsyncSocket::InternalClose(bool shut) {
    if (hSocket_ == INVALID_SOCKET) {
        if (state_ != wsClosed) {
            ChangeState(wsClosed);
            SetDefaults();
        }
        return;
    }
    if (state_ == wsClosed && hSocket_ == INVALID_SOCKET) return;
    if (shut) shutdown(hSocket_, SD_BOTH);
    for (int tries = 0;; ++tries) {
        if (closesocket(hSocket_) != SOCKET_ERROR) break;
        int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK && tries < 1000) {
            if (Application) Application->ProcessMessages();
            continue;
        }
        hSocket_ = INVALID_SOCKET;
        WSASetLastError(e);
        ChangeState(wsClosed);
        SetDefaults();
        SocketError("Disconnect (closesocket)");
        return;
    }
    hSocket_ = INVALID_SOCKET;
    ChangeState(wsClosed);
    if (!IsDestroying() && !closedEventFired_ && OnSessionClosed) {
        closedEventFired_ = true;
        FireSessionClosed(0);
    }
    // A handler run by FireSessionClosed may have called Connect or Dup; defaults are then not
    // restored over the new handle.
    if (hSocket_ == INVALID_SOCKET) SetDefaults();
}

void TCustomAsyncSocket::Close() {
    InternalClose(true);
}
void TCustomAsyncSocket::Abort() {
    InternalClose(false);
}

void TCustomAsyncSocket::Shutdown(int how) {
    if (hSocket_ != INVALID_SOCKET) shutdown(hSocket_, how);
}

void TCustomAsyncSocket::Pause() {
    // The zero mask stops new notifications, and paused_ makes HandleSelect drop those already
    // posted.
    paused_ = true;
    if (hSocket_ != INVALID_SOCKET) WSAAsyncSelect(hSocket_, window_, 0, 0);
}

void TCustomAsyncSocket::Resume() {
    paused_ = false;
    // A listener goes on taking connections (the connected mask has no FD_ACCEPT).
    if (hSocket_ != INVALID_SOCKET)
        AsyncSelect(state_ == wsListening && type_ == SOCK_STREAM ? kListenMask : kConnectedMask, "WSAAsyncSelect");
}

// ---- addresses

std::string TCustomAsyncSocket::PeerAddressText() {
    // "error" when not connected or when getpeername fails.
    if (state_ != wsConnected) return "error";
    sockaddr_storage a{};
    int len = sizeof a;
    if (getpeername(hSocket_, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR) {
        SocketError("GetPeerName");
        return "error";
    }
    return AddressText(reinterpret_cast<sockaddr*>(&a), len);
}

// IPv4 through inet_ntoa, IPv6 as numeric text through getnameinfo, any other family as "".
std::string TCustomAsyncSocket::AddressText(const sockaddr* a, int len) {
    if (a->sa_family == AF_INET) return inet_ntoa(reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
    if (a->sa_family != AF_INET6) return "";
    char host[NI_MAXHOST] = {};
    if (getnameinfo(a, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
    return host;
}

std::string TCustomAsyncSocket::LocalAddressText() {
    sockaddr_storage a{};
    int len = sizeof a;
    if (hSocket_ == INVALID_SOCKET || getsockname(hSocket_, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR)
        return "";
    return AddressText(reinterpret_cast<sockaddr*>(&a), len);
}

// Decided by the open handle's own family, not by ipv6_.
bool TCustomAsyncSocket::IsIPv6() {
    sockaddr_storage a{};
    int len = sizeof a;
    return hSocket_ != INVALID_SOCKET && getsockname(hSocket_, reinterpret_cast<sockaddr*>(&a), &len) != SOCKET_ERROR &&
           a.ss_family == AF_INET6;
}

int TCustomAsyncSocket::GetPeerName(sockaddr_in& name) {
    // -1 when not connected, otherwise getpeername's 0 or SOCKET_ERROR.
    if (state_ != wsConnected) return -1;
    int len = sizeof name;
    return getpeername(hSocket_, reinterpret_cast<sockaddr*>(&name), &len);
}

int TCustomAsyncSocket::LocalSocketAddress(sockaddr_in& name) {
    int len = sizeof name;
    return getsockname(hSocket_, reinterpret_cast<sockaddr*>(&name), &len);
}

bool TCustomAsyncSocket::SetOobInline(bool on) {
    BOOL v = on ? TRUE : FALSE;
    if (setsockopt(hSocket_, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&v), sizeof v) == SOCKET_ERROR) {
        LastError = WSAGetLastError();
        return false;
    }
    return true;
}

bool TCustomAsyncSocket::SetNoDelay(bool on) {
    BOOL v = on ? TRUE : FALSE;
    if (setsockopt(hSocket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v), sizeof v) == SOCKET_ERROR) {
        LastError = WSAGetLastError();
        return false;
    }
    return true;
}

bool TCustomAsyncSocket::SetBufferSizes(int receiveBytes, int sendBytes) {
    // Both sizes are attempted even when the first fails.
    bool ok = setsockopt(hSocket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBytes),
                         sizeof receiveBytes) != SOCKET_ERROR;
    ok = setsockopt(hSocket_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBytes), sizeof sendBytes) !=
             SOCKET_ERROR &&
         ok;
    if (!ok) LastError = WSAGetLastError();
    return ok;
}

std::string TCustomAsyncSocket::PeerAddressOf(SOCKET h) {
    sockaddr_storage a{};
    int len = sizeof a;
    if (getpeername(h, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR) return "";
    return AddressText(reinterpret_cast<sockaddr*>(&a), len);
}

// Sends the optional text to a handle not adopted by any instance and closes it.
void TCustomAsyncSocket::Refuse(SOCKET h, const std::string& text) {
    if (h == INVALID_SOCKET) return;
    if (!text.empty()) send(h, text.data(), static_cast<int>(text.size()), 0);
    // A graceful close: the text goes out before the end of the connection.
    shutdown(h, SD_SEND);
    closesocket(h);
}

std::string TCustomAsyncSocket::LocalPortText() {
    // "error" unless bound, connected or listening.
    if (state_ != wsBound && state_ != wsConnected && state_ != wsListening) return "error";
    sockaddr_storage a{};
    int len = sizeof a;
    if (getsockname(hSocket_, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR) return "error";
    // The port sits at the same place in IPv4 and IPv6 addresses.
    return IntToStr(ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port));
}

// ---- host look-up

void TCustomAsyncSocket::StartNameLookup(const std::string& host) {
    // An empty host fires both the error and OnDnsLookupDone with WSAEINVAL. Numeric IPv4 text is
    // answered at once; otherwise a pending look-up is cancelled (firing WSAEINTR) and the reply
    // arrives later as WM_ASYNCGETHOSTBYNAME.
    if (host.empty()) {
        RaiseOrOnError("DNS lookup: invalid host name.");
        FireDnsLookupDone(WSAEINVAL);
        return;
    }
    if (dnsRequest_) CancelNameLookup();
    DnsResult.clear();
    dnsResultList_->Clear();
    if (inet_addr(host.c_str()) != INADDR_NONE || host == "255.255.255.255") {
        DnsResult = host;
        dnsResultList_->Add(host);
        FireDnsLookupDone(0);
        return;
    }
    // hostEntry_ receives the reply; being a member, it outlives any request the destructor has
    // not cancelled.
    dnsRequest_ = WSAAsyncGetHostByName(window_, WM_ASYNCGETHOSTBYNAME, host.c_str(), hostEntry_.data(),
                                        static_cast<int>(hostEntry_.size()));
    if (!dnsRequest_) RaiseFormattedOrOnError(Format("%s: can't start DNS lookup, error #%d", host, WSAGetLastError()));
}

void TCustomAsyncSocket::CancelNameLookup() {
    if (!dnsRequest_) return;
    HANDLE r = dnsRequest_;
    // The request is cleared first, so a reply arriving after cancellation is ignored by
    // HandleDnsReply.
    dnsRequest_ = nullptr;
    if (WSACancelAsyncRequest(r) == SOCKET_ERROR) {
        SocketError("WSACancelAsyncRequest");
        return;
    }
    if (!IsDestroying()) FireDnsLookupDone(WSAEINTR);
}

void TCustomAsyncSocket::HandleDnsReply(HANDLE request, WORD error) {
    // Replies for an older or cancelled request are ignored. Addresses are read as IPv4, and
    // DnsResult is the first of them.
    if (!dnsRequest_ || request != dnsRequest_) return;
    dnsRequest_ = nullptr;
    if (error == 0) {
        const hostent* he = reinterpret_cast<const hostent*>(hostEntry_.data());
        for (int i = 0; he->h_addr_list && he->h_addr_list[i]; ++i) {
            in_addr a;
            std::memcpy(&a, he->h_addr_list[i], sizeof a);
            dnsResultList_->Add(inet_ntoa(a));
        }
        if (dnsResultList_->Count() > 0) DnsResult = dnsResultList_->Get(0);
    }
    FireDnsLookupDone(error);
}

// ---- messages

void TCustomAsyncSocket::WndProc(TMessage& msg) {
    if (msg.Msg == WM_ASYNCSELECT) {
        HandleSelect(static_cast<SOCKET>(msg.WParam), WSAGETSELECTEVENT(msg.LParam), WSAGETSELECTERROR(msg.LParam));
    } else if (msg.Msg == WM_ASYNCGETHOSTBYNAME) {
        HandleDnsReply(reinterpret_cast<HANDLE>(msg.WParam), WSAGETASYNCERROR(msg.LParam));
    } else {
        // Messages other than the two socket ones go to DefWindowProcA.
        msg.Result = DefWindowProcA(window_, msg.Msg, msg.WParam, msg.LParam);
    }
}

// Handles events in a fixed order: connect, read, write, accept, close. After each, a changed
// handle means a handler closed or replaced it, and the rest is skipped. Notifications for another
// handle or while paused are dropped.
void TCustomAsyncSocket::HandleSelect(SOCKET s, WORD event, WORD error) {
    if (s != hSocket_ || hSocket_ == INVALID_SOCKET || paused_) return;
    if (event & FD_CONNECT) {
        ChangeState(wsConnected);
        FireSessionConnected(error);
        // A failed connect is reported through OnSessionConnected with its error, then closed.
        if (error && state_ != wsClosed) Close();
        if (s != hSocket_) return;
    }
    if (event & FD_READ) {
        ReceiveLoop();
        if (s != hSocket_) return;
    }
    if (event & FD_WRITE) {
        // Any FD_WRITE, real or posted by AnnounceSent, allows the next announcement.
        sentAnnounced_ = false;
        TryToSend();
        if (s != hSocket_) return;
        if (allSent_ && OnDataSent) FireDataSent(error);
        if (s != hSocket_) return;
    }
    if (event & FD_ACCEPT) {
        FireSessionAvailable(error);
        if (s != hSocket_) return;
    }
    // A close is ignored while connecting; data still waiting is read before the close is
    // reported.
    if ((event & FD_CLOSE) && state_ != wsConnecting) {
        ReceiveLoop();
        if (s != hSocket_) return;
        // A pending ReadLine ends with what it has collected.
        if (lineReadPending_) {
            lineDone_ = true;
            if (waitCtrl_ && waitCtrl_->Running()) waitCtrl_->StopWait();
        }
        if (OnSessionClosed && !closedEventFired_) {
            closedEventFired_ = true;
            FireSessionClosed(error);
        }
        if (s == hSocket_ && state_ != wsClosed) Close();
    }
}
