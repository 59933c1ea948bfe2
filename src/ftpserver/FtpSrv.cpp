#include "ftpserver/FtpSrv.h"

#include <algorithm>
#include <atomic>

#include "ftpserver/FtpSrvWorkers.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

// ---- TFtpCtrlSocket

TFtpCtrlSocket::TFtpCtrlSocket(TComponent* owner) : TCustomAsyncSocket(owner), lines_(2048) {
    // A close with linger on and no time resets the connection, and a reset may
    // discard the last reply ("221 Goodbye.", "421 ...") before the client reads it.
    LingerOnOff = wsLingerOff;
    DataSocket = new TFtpDataSocket(this);
    DataSocket->SetName("DataAsyncSocket");
    lines_.OnLine = [this](const std::string& line) {
        LastCommandTime = Now();
        ++CommandCount;
        FireCommand(line);
    };
    lines_.OnLineTooLong = [this] {
        // The line is discarded up to its LF; the client hears why.
        SendText("500 Command line too long.\r\n");
    };
}

TFtpCtrlSocket::~TFtpCtrlSocket() {
    FreeDataStream();
}

void TFtpCtrlSocket::FreeDataStream() {
    if (DataSocket->Pumping()) {
        DataSocket->StopPump();
        // The transfer goes on by the connection's events (and ends for want of its stream).
        if (DataSocket->State() == wsConnected) DataSocket->Resume();
    }
    if (OwnsStream) delete DataStream;
    DataStream = nullptr;
    OwnsStream = false;
}

void TFtpCtrlSocket::CloseGracefully() {
    if (HSocket() != INVALID_SOCKET) {
        Shutdown(SD_SEND);
        // Unread input at the close would turn it into a reset as well.
        char scrap[512];
        for (int i = 0; i < 64 && recv(HSocket(), scrap, sizeof scrap, 0) > 0; ++i) {}
    }
    Abort();  // closes the handle; the receiving side needs no shutdown of its own
}

void TFtpCtrlSocket::FireCommand(const std::string& line) {
    if (OnCommand) OnCommand(this, line);
}

void TFtpCtrlSocket::ResumeCommands() {
    lines_.Release();
    // The system tells of input again only once it was read.
    if (unread_ && !lines_.Held()) {
        unread_ = false;
        FireDataAvailable(0);
    }
}

bool TFtpCtrlSocket::FireDataAvailable(uint16_t error) {
    int room = lines_.Room();
    if (room <= 0) {
        unread_ = lines_.Held();
        return true;
    }
    int n = Receive(lines_.WritePtr(), room);
    if (n <= 0) return true;
    lines_.Commit(n);
    return true;
}

void TFtpCtrlSocket::FireSessionConnected(uint16_t error) {
    peerAddr_ = TCustomAsyncSocket::PeerAddressText();
    TCustomAsyncSocket::FireSessionConnected(error);
}

std::string TFtpCtrlSocket::PeerAddressText() {
    return peerAddr_;
}

void TFtpCtrlSocket::Dup(SOCKET newHSocket) {
    TCustomAsyncSocket::Dup(newHSocket);
    peerAddr_ = TCustomAsyncSocket::PeerAddressText();
}

void TFtpCtrlSocket::SendBanner() {
    SessionStartTime = Now();
    LastCommandTime = 0;
    CommandCount = 0;
    FtpState = ftpcWaitingUserCode;
    SendText(Banner + "\r\n");
}

// ---- TFtpServer

namespace {
// The listener's rest after a connection it could not take.
constexpr UINT_PTR kAcceptRetryTimer = 1;
constexpr UINT kAcceptRetryMs = 250;
// When the system's sockets or handles ran out, clients past a count a little below
// the one reached are refused for a while (see HandlesRanOut); then new clients are
// tried again.
constexpr int kHandleHeadroom = 16;
constexpr UINT_PTR kResourceLimitTimer = 2;
constexpr UINT kResourceLimitMs = 60000;
const char* const kTooManyUsers = "421 Too many users connected.\r\n";
}  // namespace

TFtpServer::TFtpServer(TComponent* owner) : TComponent(owner) {
    window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    serverSocket_ = new TAsyncSocket(this);
    serverSocket_->SetName("ServerAsyncSocket");
    serverSocket6_ = new TAsyncSocket(this);
    serverSocket6_->SetName("ServerAsyncSocket6");
    RegisterCommand("PORT", &TFtpServer::CommandPORT);
    RegisterCommand("STOR", &TFtpServer::CommandSTOR);
    RegisterCommand("RETR", &TFtpServer::CommandRETR);
    RegisterCommand("CWD", &TFtpServer::CommandCWD);
    RegisterCommand("XPWD", &TFtpServer::CommandXPWD);
    RegisterCommand("PWD", &TFtpServer::CommandPWD);
    RegisterCommand("USER", &TFtpServer::CommandUSER);
    RegisterCommand("PASS", &TFtpServer::CommandPASS);
    RegisterCommand("LIST", &TFtpServer::CommandLIST);
    RegisterCommand("NLST", &TFtpServer::CommandNLST);
    RegisterCommand("TYPE", &TFtpServer::CommandTYPE);
    RegisterCommand("SYST", &TFtpServer::CommandSYST);
    RegisterCommand("QUIT", &TFtpServer::CommandQUIT);
    RegisterCommand("DELE", &TFtpServer::CommandDELE);
    RegisterCommand("SIZE", &TFtpServer::CommandSIZE);
    RegisterCommand("REST", &TFtpServer::CommandREST);
    RegisterCommand("RNFR", &TFtpServer::CommandRNFR);
    RegisterCommand("RNTO", &TFtpServer::CommandRNTO);
    RegisterCommand("MKD", &TFtpServer::CommandMKD);
    RegisterCommand("RMD", &TFtpServer::CommandRMD);
    RegisterCommand("ABOR", &TFtpServer::CommandABOR);
    RegisterCommand("PASV", &TFtpServer::CommandPASV);
    RegisterCommand("NOOP", &TFtpServer::CommandNOOP);
    RegisterCommand("CDUP", &TFtpServer::CommandCDUP);
    RegisterCommand("FEAT", &TFtpServer::CommandFEAT);
    RegisterCommand("OPTS", &TFtpServer::CommandOPTS);
    RegisterCommand("EPSV", &TFtpServer::CommandEPSV);
    RegisterCommand("EPRT", &TFtpServer::CommandEPRT);
    RegisterCommand("MLSD", &TFtpServer::CommandMLSD);
    RegisterCommand("MLST", &TFtpServer::CommandMLST);
    RegisterCommand("MDTM", &TFtpServer::CommandMDTM);
}

TFtpServer::~TFtpServer() {
    Destroying();
    // Clients are owned components; they go with the server. Their closed events
    // must not reach a server that is going away.
    for (TFtpCtrlSocket* c : clients_) {
        c->DataSocket->StopPump();  // before the window its pump reports to goes
        c->OnSessionClosed = nullptr;
        c->OnCommand = nullptr;
        c->OnDataSent = nullptr;
        c->DataSocket->OnSessionClosed = nullptr;
        c->DataSocket->OnSessionConnected = nullptr;
        c->DataSocket->OnDataAvailable = nullptr;
        c->DataSocket->OnDataSent = nullptr;
        c->DataSocket->OnSessionAvailable = nullptr;
    }
    clients_.clear();
    clientsByNumber_.clear();
    serverSocket_->OnChangeState = nullptr;
    serverSocket_->OnSessionAvailable = nullptr;
    FreeReserve();
    serverSocket6_->OnSessionAvailable = nullptr;
    DeallocateHWnd(window_);
    window_ = nullptr;
}

void TFtpServer::RegisterCommand(const std::string& keyword, TFtpCommandHandler handler) {
    if (commands_.size() >= 32) throw FtpServerException("Too many command");
    commands_.push_back({keyword, handler});
}

void TFtpServer::Start() {
    if (serverSocket_->State() == wsListening) return;
    serverSocket_->SetPort(Port);
    serverSocket_->SetProto("tcp");
    serverSocket_->SetAddr(Addr);
    serverSocket_->OnSessionAvailable = [this](TObject*, uint16_t error) {
        ServerSessionAvailable(serverSocket_, error);
    };
    serverSocket_->OnChangeState = [this](TObject*, TSocketState o, TSocketState n) { ServerChangeState(o, n); };
    serverSocket_->Listen();
    TakeReserve();
    if (serverSocket_->State() == wsListening) StartIPv6Listener();
}

std::string TFtpServer::IPv6ListenAddress() const {
    if (!Addr6.empty()) return Addr6 == "-" ? "" : Addr6;
    if (Addr == "0.0.0.0") return "::";
    if (Addr == "127.0.0.1") return "::1";
    return "";
}

// IPv6 clients get a listener of their own on the IPv4 listener's port. A system
// without IPv6 keeps serving IPv4: the failure is told, not raised.
void TFtpServer::StartIPv6Listener() {
    const std::string addr = IPv6ListenAddress();
    if (addr.empty() || serverSocket6_->State() == wsListening) return;
    try {
        serverSocket6_->SetPort(serverSocket_->LocalPortText());
        serverSocket6_->SetProto("tcp");
        serverSocket6_->SetAddr(addr);
        serverSocket6_->OnSessionAvailable = [this](TObject*, uint16_t error) {
            ServerSessionAvailable(serverSocket6_, error);
        };
        serverSocket6_->Listen();
    } catch (const std::exception& e) {
        try {
            serverSocket6_->Close();
        } catch (...) {}
        if (OnDisplay) OnDisplay(this, "No IPv6 listener on " + addr + ": " + FtpErrorText(e));
    }
}

void TFtpServer::Stop() {
    serverSocket6_->Close();
    serverSocket_->Close();
    FreeReserve();
}

void TFtpServer::ServerChangeState(TSocketState, TSocketState newState) {
    if (IsDestroying()) return;
    if (newState == wsListening && OnStart) OnStart(this);
    if (newState == wsClosed && OnStop) OnStop(this);
}

void TFtpServer::ServerSessionAvailable(TAsyncSocket* listener, uint16_t error) {
    if (error != 0) throw FtpServerException("Session available error #" + IntToStr(error));
    // Take the connection first: a client that cannot be set up then costs one
    // closed socket, and the listener keeps getting its notifications.
    SOCKET h = INVALID_SOCKET;
    try {
        h = listener->Accept();
    } catch (const ESocketException& e) {
        // Out of handles (Wine reports its server's exhaustion as an invalid argument);
        // any other failure is that one connection's, gone before it was taken.
        const int code = listener->LastError;
        if (code == WSAEMFILE || code == WSAENOBUFS || code == WSAEINVAL)
            HandlesRanOut(listener, e.Message);
        else if (OnDisplay)
            OnDisplay(this, e.Message);
        return;
    }
    if (h == INVALID_SOCKET) return;
    if (reserve_ == INVALID_SOCKET) TakeReserve();
    // Past the ceiling, or when the client cannot be set up (no memory, no window),
    // the connection hears why and goes; everyone else is served on.
    const char* const kTooMany = kTooManyUsers;
    const int limit = resourceLimit_ > 0 ? std::min(ClientCeiling, resourceLimit_) : ClientCeiling;
    if (ClientCount() >= limit) {
        TCustomAsyncSocket::Refuse(h, kTooMany);
        if (OnDisplay) OnDisplay(this, "Connection refused: " + IntToStr(ClientCount()) + " clients connected.");
        return;
    }
    TFtpCtrlSocket* c = nullptr;
    try {
        ++clientCounter_;
        c = new TFtpCtrlSocket(this);
        c->ClientNumber = clientCounter_;
        c->SetName("ClientAsyncSocket" + IntToStr(clientCounter_));
        c->DataSocket->SetName("DataAsyncSocket" + IntToStr(clientCounter_));
        c->Banner = Banner;
        // From here on the handle is the client's, even when taking it over fails: a
        // failed step may have closed it already (a peer gone by then), and the client
        // closes what it still holds when it is freed. Closing it here as well would
        // close whatever handle the system has given that number since.
        const SOCKET taken = h;
        h = INVALID_SOCKET;
        c->Dup(taken);
        // Clients send the Telnet abort sequence as urgent data: keep it in line.
        c->SetOobInline(true);
        // A reply that follows another without a command between (150, then 226) must
        // not wait for the client's acknowledgement of the first.
        c->SetNoDelay(true);
        clients_.push_back(c);
        clientsByNumber_[c->ClientNumber] = c;
        handlesOut_ = false;  // handles are there again: a new shortage is logged anew
    } catch (const std::exception& e) {
        clientsByNumber_.erase(clientCounter_);
        if (c && !clients_.empty() && clients_.back() == c) clients_.pop_back();
        if (h != INVALID_SOCKET) {
            TCustomAsyncSocket::Refuse(h, kTooMany);
        } else if (c && c->State() == wsConnected) {
            // Taken over already: the reply goes through the client's own socket.
            c->OnSessionClosed = nullptr;
            try {
                c->SendText(kTooMany);
                c->Close();
            } catch (...) {}
        }
        delete c;
        if (OnDisplay) OnDisplay(this, "Cannot set up client: " + FtpErrorText(e));
        return;
    }
    c->OnCommand = [this, c](TObject*, const std::string& line) { ClientCommand(c, line); };
    c->OnSessionClosed = [this, c](TObject*, uint16_t) { ClientSessionClosed(c); };
    c->OnDataSent = [this, c](TObject*, uint16_t) { ClientDataSent(c); };
    TriggerClientConnect(c, error);
    if (MaxClients > 0 && ClientCount() > MaxClients) {
        c->Banner = "421 Too many users connected.";
        c->SendBanner();
        CloseClient(c);
    } else {
        c->SendBanner();
    }
}

void TFtpServer::TakeReserve() {
    if (reserve_ == INVALID_SOCKET) reserve_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

void TFtpServer::FreeReserve() {
    if (reserve_ != INVALID_SOCKET) closesocket(reserve_);
    reserve_ = INVALID_SOCKET;
}

void TFtpServer::HandlesRanOut(TAsyncSocket* listener, const std::string& why) {
    // Said once for the whole shortage, not for every connection that waits.
    if (!handlesOut_ && OnDisplay) OnDisplay(this, why);
    handlesOut_ = true;
    // For a while, clients past a count a little below the one reached are refused,
    // so that those in can still open their files and data connections.
    resourceLimit_ = std::max(1, ClientCount() - kHandleHeadroom);
    SetTimer(window_, kResourceLimitTimer, kResourceLimitMs, nullptr);
    // The handle kept in reserve makes room for the waiting connection: it is taken,
    // hears 421 and goes, and its handle becomes the reserve again.
    if (reserve_ != INVALID_SOCKET) {
        FreeReserve();
        SOCKET h = INVALID_SOCKET;
        try {
            h = listener->Accept();
        } catch (const ESocketException&) {}
        TCustomAsyncSocket::Refuse(h, kTooManyUsers);
        TakeReserve();
        if (h != INVALID_SOCKET) return;  // a connection still waiting is announced anew
    }
    // No handle even so: the listener rests a moment, then takes the waiting
    // connections, which would otherwise never be announced again.
    listener->Pause();
    SetTimer(window_, kAcceptRetryTimer, kAcceptRetryMs, nullptr);
}

TFtpCtrlSocket* TFtpServer::FindClient(uint32_t number) const {
    auto it = clientsByNumber_.find(number);
    return it == clientsByNumber_.end() ? nullptr : it->second;
}

void TFtpServer::PostClientMessage(UINT msg, TFtpCtrlSocket* c, WPARAM wParam) {
    PostMessage(window_, msg, wParam, static_cast<LPARAM>(c->ClientNumber));
}

void TFtpServer::RunOffThread(TFtpCtrlSocket* c, std::function<void()> work, TWorkDone done) {
    // Numbered across the process: a message that outlived its server's window never
    // names another server's work.
    static std::atomic<uint32_t> counter{0};
    const uint32_t number = ++counter;
    auto raised = std::make_shared<std::exception_ptr>();
    workDone_[number] = [done = std::move(done), raised](TFtpCtrlSocket* client) { done(client, *raised); };
    FtpRunOffThread(
        [work = std::move(work), raised] {
            try {
                work();
            } catch (...) {
                *raised = std::current_exception();
            }
        },
        window_, WM_FTPSRV_WORK_DONE, number, static_cast<LPARAM>(c->ClientNumber));
}

void TFtpServer::WorkDone(uint32_t work, uint32_t client) {
    auto it = workDone_.find(work);
    if (it == workDone_.end()) return;
    auto done = std::move(it->second);
    workDone_.erase(it);
    if (TFtpCtrlSocket* c = FindClient(client)) {
        try {
            done(c);
        } catch (...) {}
    }
}

void TFtpServer::ClientSessionClosed(TFtpCtrlSocket* c) {
    PostClientMessage(WM_FTPSRV_CLIENT_CLOSED, c);
}

void TFtpServer::ClientDataSent(TFtpCtrlSocket* c) {
    if (c->CloseRequest) {
        c->CloseRequest = false;
        PostClientMessage(WM_FTPSRV_CLOSE_REQUEST, c);
    }
}

void TFtpServer::CloseClient(TFtpCtrlSocket* c) {
    if (c->AllSent())
        c->CloseGracefully();
    else
        c->CloseRequest = true;
}

void TFtpServer::WndProc(TMessage& msg) {
    TFtpCtrlSocket* c = nullptr;
    switch (msg.Msg) {
        case WM_FTPSRV_CLOSE_REQUEST:
            if ((c = FindClient(static_cast<uint32_t>(msg.LParam))) != nullptr) CloseClient(c);
            break;
        case WM_FTPSRV_CLIENT_CLOSED:
            if ((c = FindClient(static_cast<uint32_t>(msg.LParam))) != nullptr) {
                clients_.erase(std::find(clients_.begin(), clients_.end(), c));
                clientsByNumber_.erase(c->ClientNumber);
                std::unique_ptr<TFtpCtrlSocket> owned(c);  // freed also when the event raises
                c->DataSocket->OnSessionClosed = nullptr;
                TriggerClientDisconnect(c, 0);
            }
            break;
        case WM_FTPSRV_ABORT_TRANSFER:
            if ((c = FindClient(static_cast<uint32_t>(msg.LParam))) != nullptr &&
                c->TransferNumber == static_cast<uint32_t>(msg.WParam)) {
                c->DataSocket->Shutdown(2);
                c->DataSocket->Close();
            }
            break;
        case WM_TIMER:
            if (msg.WParam == kAcceptRetryTimer) {
                KillTimer(window_, kAcceptRetryTimer);
                TakeReserve();
                if (serverSocket_->State() == wsListening) serverSocket_->Resume();
                if (serverSocket6_->State() == wsListening) serverSocket6_->Resume();
            } else if (msg.WParam == kResourceLimitTimer) {
                KillTimer(window_, kResourceLimitTimer);
                resourceLimit_ = 0;
            }
            break;
        case WM_FTPSRV_PUMP_DONE:
            if ((c = FindClient(static_cast<uint32_t>(msg.LParam))) != nullptr && c->DataSocket->Pumping() &&
                c->DataSocket->PumpRun() == static_cast<uint32_t>(msg.WParam))
                PumpEnded(c);
            break;
        case WM_FTPSRV_WORK_DONE: WorkDone(static_cast<uint32_t>(msg.WParam), static_cast<uint32_t>(msg.LParam)); break;
        case WM_FTPSRV_CLOSE_DATA:
            if ((c = FindClient(static_cast<uint32_t>(msg.LParam))) != nullptr &&
                c->TransferNumber == static_cast<uint32_t>(msg.WParam))
                c->DataSocket->Close();
            break;
        default: msg.Result = DefWindowProcA(window_, msg.Msg, msg.WParam, msg.LParam);
    }
}

void TFtpServer::SendReply(TFtpCtrlSocket* client, std::string answer) {
    try {
        TriggerSendAnswer(client, answer);
        // A reply is one line whatever a client put into the text it echoes.
        for (char& ch : answer)
            if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
        client->SendText(answer + "\r\n");
    } catch (...) {}
}

void TFtpServer::ClientCommand(TFtpCtrlSocket* c, const std::string& rawLine) {
    std::string answer;
    try {
        if (rawLine.find('\0') != std::string::npos) {
            SendReply(c, "501 Syntax error in parameter.");
            return;
        }
        std::string line = FtpTelnetFilter(rawLine);
        std::string keyword, params;
        FtpSplitCommand(line, keyword, params);
        TriggerClientCommand(c, keyword, params, answer);
        if (!answer.empty()) {
            SendReply(c, answer);
            return;
        }
        if (keyword.empty()) {
            SendReply(c, Format("500 '%s': command not understood.", params));
            return;
        }
        for (const TCommandEntry& e : commands_) {
            if (e.keyword == keyword) {
                (this->*e.handler)(c, keyword, params, answer);
                // Transfer commands send their preliminary reply themselves.
                if (!answer.empty()) SendReply(c, answer);
                return;
            }
        }
        SendReply(c, Format("500 '%s': command not understood.", keyword));
    } catch (const std::exception& e) {
        SendReply(c, "501 " + FtpErrorText(e));
    }
}

// ---- event firers

void TFtpServer::TriggerAuthenticate(TFtpCtrlSocket* c, const std::string& user, const std::string& pass, bool& ok) {
    if (OnAuthenticate) OnAuthenticate(this, c, user, pass, ok);
}
void TFtpServer::TriggerChangeDirectory(TFtpCtrlSocket* c, const std::string& dir, bool& allowed) {
    if (OnChangeDirectory) OnChangeDirectory(this, c, dir, allowed);
}
void TFtpServer::TriggerMakeDirectory(TFtpCtrlSocket* c, const std::string& dir, bool& allowed) {
    if (OnMakeDirectory) OnMakeDirectory(this, c, dir, allowed);
}
void TFtpServer::TriggerSendAnswer(TFtpCtrlSocket* c, std::string& answer) {
    if (OnAnswerToClient) OnAnswerToClient(this, c, answer);
}
void TFtpServer::TriggerClientConnect(TFtpCtrlSocket* c, uint16_t error) {
    if (OnClientConnect) OnClientConnect(this, c, error);
}
void TFtpServer::TriggerClientDisconnect(TFtpCtrlSocket* c, uint16_t error) {
    if (OnClientDisconnect) OnClientDisconnect(this, c, error);
}
void TFtpServer::TriggerClientCommand(TFtpCtrlSocket* c, std::string& keyword, std::string& params,
                                      std::string& answer) {
    if (OnClientCommand) OnClientCommand(this, c, keyword, params, answer);
}
void TFtpServer::TriggerValidatePut(TFtpCtrlSocket* c, std::string& path, bool& allowed) {
    if (OnValidatePut) OnValidatePut(this, c, path, allowed);
}
void TFtpServer::TriggerValidateGet(TFtpCtrlSocket* c, std::string& path, bool& allowed) {
    if (OnValidateGet) OnValidateGet(this, c, path, allowed);
}
