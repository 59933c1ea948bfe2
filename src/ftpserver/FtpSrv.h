// TFtpServer: listens for FTP clients, keeps one TFtpCtrlSocket per client,
// assembles and dispatches command lines and sends the replies. Who may log in and
// which files a client may use is left to the owner's events; every path a client
// names is made canonical and confined to the client's start directory here, before
// any handler touches the file system.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/DateTime.h"
#include "ftpserver/FtpSrvBuffer.h"
#include "ftpserver/FtpSrvErrors.h"
#include "ftpserver/FtpSrvFacts.h"
#include "ftpserver/FtpSrvLines.h"
#include "ftpserver/FtpSrvPump.h"
#include "rtl/Streams.h"
#include "socket/AsyncSocket.h"

enum TFtpCtrlState { ftpcInvalid, ftpcWaitingUserCode, ftpcWaitingPassword, ftpcReady, ftpcWaitingAnswer };

// The command a client sent last (read by the passive accept).
enum TFtpCmdType {
    ftpcPORT,
    ftpcSTOR,
    ftpcRETR,
    ftpcCWD,
    ftpcXPWD,
    ftpcPWD,
    ftpcUSER,
    ftpcPASS,
    ftpcLIST,
    ftpcNLST,
    ftpcTYPE,
    ftpcSYST,
    ftpcQUIT,
    ftpcDELE,
    ftpcSIZE,
    ftpcREST,
    ftpcRNFR,
    ftpcRNTO,
    ftpcMKD,
    ftpcRMD,
    ftpcABOR,
    ftpcPASV,
    ftpcNOOP,
    ftpcCDUP,
    ftpcFEAT,
    ftpcOPTS,
    ftpcEPSV,
    ftpcEPRT,
    ftpcMLSD,
    ftpcMLST,
    ftpcMDTM,
    ftpcNone
};

// Messages of the server's hidden window: lParam the client's number, wParam the
// transfer number for the data messages. A message for a client that is gone, or
// for a transfer that is over, is dropped.
constexpr UINT WM_FTPSRV_CLOSE_REQUEST = WM_USER + 1;
constexpr UINT WM_FTPSRV_CLIENT_CLOSED = WM_USER + 2;
constexpr UINT WM_FTPSRV_ABORT_TRANSFER = WM_USER + 3;
constexpr UINT WM_FTPSRV_CLOSE_DATA = WM_USER + 4;
// A transfer's pump ended: wParam the pump's run number.
constexpr UINT WM_FTPSRV_PUMP_DONE = WM_USER + 5;
// Work done off the window's thread ended: wParam the work's number.
constexpr UINT WM_FTPSRV_WORK_DONE = WM_USER + 6;

// Blocks of file data sent (command lines keep RcvSize). A stalled transfer holds no
// block: what the system refuses of one is read again from the file when it can go.
constexpr int ftpTransferBlockSize = 128 * 1024;
// A download whose client reads (the system refused some of a block, then took it)
// gets a bigger block, up to this, while all transfer blocks together stay under the
// budget: a client that reads nothing keeps the small one.
constexpr int ftpTransferBlockMax = 1024 * 1024;
constexpr long long ftpTransferBlockBudget = 256LL * 1024 * 1024;
// The system's buffers of a data connection: room for a few blocks, so that the peer
// keeps sending (or receiving) while the transfer turns to its next block. No more: a
// stalled transfer fills its send buffer, and a few hundred buffers of megabytes put
// the system's TCP memory under pressure, which slows every connection on the machine.
constexpr int ftpDataSocketBuffer = 4 * ftpTransferBlockSize;
// Blocks a transfer sends in one go while the system takes them whole.
constexpr int ftpBlocksPerEvent = 8;
// Uploads are received into one block of the server's: what arrives is written to
// its file at once, so no upload holds memory of its own.
constexpr int ftpStoreBlockSize = 1024 * 1024;
// Clients the server takes at most, whatever MaxClients says: what a 32-bit process
// can hold with every client in a transfer (a block each and the grown blocks'
// budget, their sockets and windows), with room to spare. Clients beyond it hear "421 Too many users
// connected." and are closed.
constexpr int ftpClientCeiling = 4000;

class TFtpCtrlSocket : public TCustomAsyncSocket {
public:
    explicit TFtpCtrlSocket(TComponent* owner = nullptr);
    ~TFtpCtrlSocket() override;

    TFtpCtrlState FtpState = ftpcInvalid;
    std::string Banner = "220 Tavro FTP Server ready";
    int RcvSize() const { return lines_.Size(); }
    void SetRcvSize(int size) { lines_.SetSize(size); }
    bool Busy = false;
    std::string UserName, PassWord;
    intptr_t UserData = 0;
    std::function<void(TObject* sender, const std::string& text)> OnDisplay;
    std::function<void(TObject* sender, const std::string& line)> OnCommand;

    TFtpDataSocket* DataSocket = nullptr;
    TDateTime SessionStartTime = 0, LastCommandTime = 0;
    int CommandCount = 0;
    std::string StartDir = "C:\\TEMP\\";
    std::string Directory = "C:\\TEMP\\";
    bool BinaryMode = false;
    std::string DataAddress, DataPort = "ftp-data";
    std::string FileName, FilePath;
    TStream* DataStream = nullptr;
    bool OwnsStream = false;
    std::string TransferError;
    bool AbortingTransfer = false;
    int64_t ByteCount = 0;
    bool DataSessionActive = false;
    bool DataSent = false;  // end of data posted
    TFtpCmdType CurCmdType = ftpcNone;
    int64_t RestartPos = 0;
    std::string RenameSource, RenameTarget;
    bool PassiveMode = false, TransferPending = false, PassiveAccepted = false;
    unsigned Options = 0;  // ftpOptionAllowUnc
    // The reply to a refused PASS when OnAuthenticate sets one (a right password whose
    // start directory cannot be used); empty: "530 Login incorrect.". A 421 reply ends
    // the connection.
    std::string LoginRefusal;
    // Names in UTF-8 (the default; OPTS UTF8 switches it): path arguments must be
    // well-formed UTF-8 and listings are sent in it. Off, names are in the ANSI code
    // page. The server keeps every path in UTF-8 either way.
    bool Utf8 = true;
    bool CloseRequest = false;
    uint32_t ClientNumber = 0;    // the server's counter when it accepted this client
    uint32_t TransferNumber = 0;  // grows with every transfer started
    TFtpTransferBuffer Transfer;  // held while a download or listing sends, not while it waits
    int BlockSize = 0;            // the size of the blocks the download or listing reads
    // The system refused part of the block sent last: the transfer waits for the
    // client to read, its block freed and its file back before the bytes not taken.
    bool SendRefused = false;

    // After EPSV ALL only EPSV sets up data connections.
    bool EpsvAll = false;
    // The facts of MLSD and MLST lines (OPTS MLST).
    unsigned MlstFacts = ftpFactsAll;

    // A command whose reply comes later (its checks run off the window's thread) holds
    // the commands after it; ResumeCommands goes on with them.
    void HoldCommands() { lines_.Hold(); }
    void ResumeCommands();
    // The transfer number of a download whose file is being opened off the window's
    // thread (0: none); its connection's events wait for the file.
    uint32_t OpeningFor = 0;

    // Frees the transfer's stream (a pump using it stops first).
    void FreeDataStream();
    // Ends the control connection without a reset: what is queued goes out, then the
    // end of the stream (linger is off for control connections).
    void CloseGracefully();
    std::string PeerAddressText() override;
    void Dup(SOCKET newHSocket) override;
    virtual void SendBanner();
    const char* ClassName() const override { return "TFtpCtrlSocket"; }

protected:
    virtual void FireCommand(const std::string& line);
    bool FireDataAvailable(uint16_t error) override;
    void FireSessionConnected(uint16_t error) override;

private:
    TFtpLineBuffer lines_;
    bool unread_ = false;  // input was left unread while the commands were held
    std::string peerAddr_;
};

struct TFtpFileFacts;
// The facts of an entry named name, as its handle or its folder's listing told them.
TFtpFactEntry FtpFactEntryOf(const std::string& name, const TFtpFileFacts& facts);

class TFtpServer;
using TFtpCommandHandler = void (TFtpServer::*)(TFtpCtrlSocket* client, std::string& keyword, std::string& params,
                                                std::string& answer);
using TFtpClientEvent = std::function<void(TObject* sender, TFtpCtrlSocket* client, uint16_t error)>;
using TFtpDataEvent = std::function<void(TObject* sender, TFtpCtrlSocket* client, TAsyncSocket* data, uint16_t error)>;

class TFtpServer : public TComponent {
public:
    explicit TFtpServer(TComponent* owner = nullptr);
    ~TFtpServer() override;

    std::string Port = "ftp";
    // The listening address (all interfaces by default).
    std::string Addr = "0.0.0.0";
    // The IPv6 listening address, on the same port. Empty: "::" when Addr is every
    // interface, "::1" when it is 127.0.0.1, none for another address; "-": none.
    std::string Addr6;
    std::string Banner = "220 Tavro FTP Server ready.";
    intptr_t UserData = 0;
    int MaxClients = 0;
    // The server's own ceiling on clients, whatever MaxClients says (tests lower it).
    int ClientCeiling = ftpClientCeiling;

    TNotifyEvent OnStart, OnStop;
    std::function<void(TObject*, TFtpCtrlSocket*, const std::string& user, const std::string& pass,
                       bool& authenticated)>
        OnAuthenticate;
    TFtpClientEvent OnClientConnect, OnClientDisconnect;
    std::function<void(TObject*, TFtpCtrlSocket*, std::string& keyword, std::string& params, std::string& answer)>
        OnClientCommand;
    std::function<void(TObject*, TFtpCtrlSocket*, std::string& answer)> OnAnswerToClient;
    std::function<void(TObject*, TFtpCtrlSocket*, const std::string&dir, bool&allowed)> OnChangeDirectory,
        OnMakeDirectory;
    std::function<void(TObject*, TFtpCtrlSocket*, std::string&params, bool detailed)> OnBuildDirectory,
        OnAlterDirectory;
    TFtpDataEvent OnStorSessionConnected, OnStorSessionClosed, OnRetrSessionConnected, OnRetrSessionClosed,
        OnRetrDataSent;
    std::function<void(TObject*, TFtpCtrlSocket*, std::string&filePath, bool&allowed)> OnValidatePut, OnValidateGet;
    std::function<void(TObject*, TFtpCtrlSocket*, TAsyncSocket* data, const char* buf, int len, uint16_t error)>
        OnStorDataAvailable;
    // Server-side incidents that concern no client reply (a client that could not be set up).
    std::function<void(TObject*, const std::string& text)> OnDisplay;

    void Start();
    void Stop();
    int ClientCount() const { return static_cast<int>(clients_.size()); }
    TFtpCtrlSocket* Client(int index) const { return clients_.at(static_cast<size_t>(index)); }
    TAsyncSocket* ServerSocket() const { return serverSocket_; }
    // The IPv6 listener (closed when there is none).
    TAsyncSocket* ServerSocket6() const { return serverSocket6_; }
    void SendReply(TFtpCtrlSocket* client, std::string answer);
    void RegisterCommand(const std::string& keyword, TFtpCommandHandler handler);
    HWND WindowHandle() const { return window_; }

    const char* ClassName() const override { return "TFtpServer"; }

protected:
    virtual void TriggerAuthenticate(TFtpCtrlSocket* c, const std::string& user, const std::string& pass, bool& ok);
    virtual void TriggerChangeDirectory(TFtpCtrlSocket* c, const std::string& dir, bool& allowed);
    virtual void TriggerMakeDirectory(TFtpCtrlSocket* c, const std::string& dir, bool& allowed);
    virtual void TriggerSendAnswer(TFtpCtrlSocket* c, std::string& answer);
    virtual void TriggerClientConnect(TFtpCtrlSocket* c, uint16_t error);
    virtual void TriggerClientDisconnect(TFtpCtrlSocket* c, uint16_t error);
    virtual void TriggerClientCommand(TFtpCtrlSocket* c, std::string& keyword, std::string& params,
                                      std::string& answer);
    virtual void TriggerValidatePut(TFtpCtrlSocket* c, std::string& path, bool& allowed);
    virtual void TriggerValidateGet(TFtpCtrlSocket* c, std::string& path, bool& allowed);

    // Command handlers (FtpSrvCommands.cpp, transfers in FtpSrvData.cpp).
    void CommandUSER(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandPASS(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandQUIT(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandNOOP(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandLIST(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandNLST(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandDELE(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandSIZE(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandREST(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandRNFR(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandRNTO(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandPORT(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandSTOR(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandRETR(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandTYPE(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandCWD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandChangeDir(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandMKD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandRMD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandCDUP(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandXPWD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandPWD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandSYST(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandABOR(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandPASV(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandFEAT(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandOPTS(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandEPSV(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandEPRT(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandMLSD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandMLST(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);
    void CommandMDTM(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a);

private:
    struct TCommandEntry {
        std::string keyword;
        TFtpCommandHandler handler;
    };

    void WndProc(TMessage& msg);
    void ServerSessionAvailable(TAsyncSocket* listener, uint16_t error);
    std::string IPv6ListenAddress() const;
    void StartIPv6Listener();
    void ServerChangeState(TSocketState oldState, TSocketState newState);
    void ClientCommand(TFtpCtrlSocket* c, const std::string& line);
    void ClientSessionClosed(TFtpCtrlSocket* c);
    void ClientDataSent(TFtpCtrlSocket* c);
    // Closes the control connection gracefully once its queue is sent.
    void CloseClient(TFtpCtrlSocket* c);
    TFtpCtrlSocket* FindClient(uint32_t number) const;
    // The system's handles ran out taking a connection (why: the socket's error text).
    void HandlesRanOut(TAsyncSocket* listener, const std::string& why);
    // One socket handle held in reserve, so that a connection can still be taken and
    // told 421 when the system has no handle left.
    void TakeReserve();
    void FreeReserve();
    // Takes the transfer's block before the transfer is announced; without memory the
    // data connection goes, answer is the refusal and the result false.
    bool TakeTransferBuffer(TFtpCtrlSocket* c, int size, std::string& answer);
    bool TakeStoreBlock(TFtpCtrlSocket* c, std::string& answer);
    // Closes the data connection (or passive listener) with no reply and no transfer.
    void DropDataConnection(TFtpCtrlSocket* c);
    void PostClientMessage(UINT msg, TFtpCtrlSocket* c, WPARAM wParam = 0);
    // Runs work off the window's thread (FtpSrvWorkers.h); then, back here, done with
    // what work raised (null when nothing), unless the client is gone by then.
    using TWorkDone = std::function<void(TFtpCtrlSocket* c, std::exception_ptr raised)>;
    void RunOffThread(TFtpCtrlSocket* c, std::function<void()> work, TWorkDone done);
    void WorkDone(uint32_t work, uint32_t client);
    // The login rule: false (and the 530 reply) unless the client is logged in.
    bool LoggedIn(TFtpCtrlSocket* c, std::string& answer);
    // The one path routine: the client's name resolved against its directory,
    // made canonical and confined to its start directory.
    std::string ClientPath(TFtpCtrlSocket* c, const std::string& params, bool allowWildcards = false);
    // A name from the client as the server keeps it (UTF-8): checked to be well-formed
    // UTF-8 and converted to UTF-16 and back, or converted from the ANSI code page;
    // raises FtpServerException when it is not UTF-8.
    static std::string ClientName(TFtpCtrlSocket* c, const std::string& name);
    // True (and the 501 reply) when the client speaks UTF-8 and params are not UTF-8;
    // for handlers whose own failure replies are not 501.
    static bool Utf8Refused(TFtpCtrlSocket* c, const std::string& params, std::string& answer);
    // A name or text the server keeps as the client reads it.
    static std::string NameForClient(TFtpCtrlSocket* c, const std::string& text);

    // Transfers (FtpSrvData.cpp).
    static bool TransferRunning(TFtpCtrlSocket* c, std::string& answer);
    bool PassiveConnectionGone(TFtpCtrlSocket* c) const;
    void HookStor(TFtpCtrlSocket* c);
    void HookSend(TFtpCtrlSocket* c);
    void StartSendTransfer(TFtpCtrlSocket* c);
    void PassiveAccept(TFtpCtrlSocket* c, uint16_t error);
    void StorConnected(TFtpCtrlSocket* c, uint16_t error);
    void StorData(TFtpCtrlSocket* c, uint16_t error);
    void StorClosed(TFtpCtrlSocket* c, uint16_t error);
    void SendConnected(TFtpCtrlSocket* c, uint16_t error);
    void OpenForSending(TFtpCtrlSocket* c);
    void SendNextBlock(TFtpCtrlSocket* c);
    void SendDataSent(TFtpCtrlSocket* c, uint16_t error);
    void SendClosed(TFtpCtrlSocket* c, uint16_t error);
    void AbortTransfer(TFtpCtrlSocket* c, const std::string& reason);
    // The transfer goes on on a pump of its own (FtpSrvPump.h) when its data is the
    // server's own stream and no per-block event wants it on this thread. True when
    // the pump took it.
    bool StartPump(TFtpCtrlSocket* c, bool sending);
    void PumpEnded(TFtpCtrlSocket* c);
    // Listing lines (names, LIST lines, or MLSD fact lines when facts is true).
    void BuildDirectory(TFtpCtrlSocket* c, const std::string& params, bool detailed, TStream& out, bool facts = false);
    void ListCommand(TFtpCtrlSocket* c, std::string& p, std::string& a, bool detailed, bool facts = false);
    // Refuses a data-connection command that EPSV ALL or the control connection's
    // protocol rules out (the reply in answer); keyword names the command.
    bool DataCommandRefused(TFtpCtrlSocket* c, const char* keyword, std::string& answer);
    // The client's data connection goes to address:port from now on (PORT, EPRT).
    void SetActiveTarget(TFtpCtrlSocket* c, const std::string& address, int port);
    // Opens the passive listener on the address the client reached us on; returns its port.
    int OpenPassiveListener(TFtpCtrlSocket* c);
    // The facts of one file or directory (MLST); false when there is none.
    bool FactEntryOf(TFtpCtrlSocket* c, const std::string& path, TFtpFactEntry& entry);

    HWND window_ = nullptr;
    TAsyncSocket* serverSocket_ = nullptr;
    TAsyncSocket* serverSocket6_ = nullptr;
    std::vector<TFtpCtrlSocket*> clients_;
    std::unordered_map<uint32_t, TFtpCtrlSocket*> clientsByNumber_;
    // Work off the window's thread by its number: what to do when it ends.
    std::unordered_map<uint32_t, std::function<void(TFtpCtrlSocket*)>> workDone_;
    uint32_t clientCounter_ = 0;
    TFtpTransferBuffer storeBlock_;  // made at the first upload
    int resourceLimit_ = 0;          // clients taken at most for a while after the system's handles ran out (0: none)
    bool handlesOut_ = false;        // the shortage was logged; cleared when a client is taken again
    SOCKET reserve_ = INVALID_SOCKET;
    std::vector<TCommandEntry> commands_;
};
