// Data connections of TFtpServer: PORT, PASV, STOR, RETR, LIST, NLST, ABOR, the
// transfer steps driven by the data socket's events and the listing.
#include <algorithm>
#include <cstring>
#include <memory>

#include "rtl/Files.h"
#include "rtl/Format.h"
#include "ftpserver/FtpSrv.h"
#include "ftpserver/FtpSrvFiles.h"
#include "ftpserver/FtpSrvAddresses.h"
#include "ftpserver/FtpSrvListing.h"
#include "ftpserver/FtpSrvPaths.h"
#include "ftpserver/FtpSrvRealPath.h"
#include "rtl/Strings.h"

namespace {

std::string MessageOf(const std::exception& e) {
    return FtpErrorText(e);
}

void TuneDataSocket(TAsyncSocket* ds) {
    ds->SetBufferSizes(ftpDataSocketBuffer, ftpDataSocketBuffer);
}

// The upload's file, opened inside the start directory for writing at offset (kept
// up to it when resuming, else emptied). A name that is free is made new; a file that
// exists is opened without emptying it, and emptied only through the checked handle.
TFtpFileStream* OpenUploadFile(TFtpCtrlSocket* c, int64_t offset) {
    const std::string& path = c->FilePath;
    TFtpHandle h = FtpOpenInside(c->StartDir, path, TFtpOpen::CreateFile);
    if (h) return new TFtpFileStream(h.Release());
    if (!FtpLastErrorWasNameTaken())
        throw EFCreateError(Format("Cannot create file \"%s\". %s", path, FtpLastErrorText()));
    h = FtpOpenInside(c->StartDir, path, TFtpOpen::WriteFile);
    // Taken, yet nothing to open: a link to nothing, which would make a file wherever it leads.
    if (!h && FtpLastErrorWasMissing()) throw FtpServerException("No permission");
    if (!h) throw EFOpenError(Format("Cannot open file \"%s\". %s", path, FtpLastErrorText()));
    auto* fs = new TFtpFileStream(h.Release());
    if (offset == 0) fs->SetSize(0);
    return fs;
}

}  // namespace

bool TFtpServer::TakeStoreBlock(TFtpCtrlSocket* c, std::string& answer) {
    if (storeBlock_.Held() || storeBlock_.Allocate(ftpStoreBlockSize)) return true;
    DropDataConnection(c);
    answer = "425 Can't open data connection.";
    if (OnDisplay) OnDisplay(this, "Transfer refused to " + c->PeerAddressText() + ": not enough memory.");
    return false;
}

bool TFtpServer::TakeTransferBuffer(TFtpCtrlSocket* c, int size, std::string& answer) {
    c->BlockSize = size;
    if (c->Transfer.Allocate(size)) return true;
    DropDataConnection(c);
    answer = "425 Can't open data connection.";
    if (OnDisplay) OnDisplay(this, "Transfer refused to " + c->PeerAddressText() + ": not enough memory.");
    return false;
}

void TFtpServer::DropDataConnection(TFtpCtrlSocket* c) {
    TAsyncSocket* ds = c->DataSocket;
    ds->OnSessionAvailable = nullptr;
    ds->OnSessionConnected = nullptr;
    ds->OnSessionClosed = nullptr;
    ds->OnDataAvailable = nullptr;
    ds->OnDataSent = nullptr;
    try {
        ds->Close();
    } catch (...) {}
    c->PassiveMode = c->PassiveAccepted = c->TransferPending = false;
    c->DataPort = "ftp-data";
}

void TFtpServer::AbortTransfer(TFtpCtrlSocket* c, const std::string& reason) {
    c->TransferError = reason;
    c->AbortingTransfer = true;
    PostClientMessage(WM_FTPSRV_ABORT_TRANSFER, c, c->TransferNumber);
}

void TFtpServer::HookStor(TFtpCtrlSocket* c) {
    TAsyncSocket* ds = c->DataSocket;
    ds->OnSessionConnected = [this, c](TObject*, uint16_t e) { StorConnected(c, e); };
    ds->OnSessionClosed = [this, c](TObject*, uint16_t e) { StorClosed(c, e); };
    ds->OnDataAvailable = [this, c](TObject*, uint16_t e) { StorData(c, e); };
    ds->OnDataSent = nullptr;
}

void TFtpServer::HookSend(TFtpCtrlSocket* c) {
    TAsyncSocket* ds = c->DataSocket;
    ds->OnSessionConnected = [this, c](TObject*, uint16_t e) { SendConnected(c, e); };
    ds->OnSessionClosed = [this, c](TObject*, uint16_t e) { SendClosed(c, e); };
    ds->OnDataSent = [this, c](TObject*, uint16_t e) { SendDataSent(c, e); };
    ds->OnDataAvailable = nullptr;
}

// A transfer command while a transfer runs would take the running one's stream and
// connection and cut it short: it is refused, and the running transfer goes on to
// its last byte and its own reply (ABOR ends it).
bool TFtpServer::TransferRunning(TFtpCtrlSocket* c, std::string& answer) {
    if (!c->DataSessionActive && !c->DataSocket->Pumping()) return false;
    answer = "450 Transfer in progress.";
    return true;
}

// A passive data connection that is neither awaited by the listener nor open (the
// client connected and went away before the transfer command) will never come: the
// transfer command fails at once instead of waiting for it.
bool TFtpServer::PassiveConnectionGone(TFtpCtrlSocket* c) const {
    if (!c->PassiveMode) return false;
    const TSocketState s = c->DataSocket->State();
    return c->PassiveAccepted ? s != wsConnected : s != wsListening;
}

static const char* const kNoDataConnection = "425 Can't open data connection.";

// ---- PORT, PASV, EPRT and EPSV

bool TFtpServer::DataCommandRefused(TFtpCtrlSocket* c, const char* keyword, std::string& answer) {
    const std::string k = keyword;
    if (c->EpsvAll && k != "EPSV") {
        answer = Format("503 %s not allowed after EPSV ALL.", k);
        return true;
    }
    // PORT and PASV carry IPv4 addresses only.
    if ((k == "PORT" || k == "PASV") && c->IsIPv6()) {
        answer = Format("522 Network protocol not supported, use %s.", k == "PORT" ? "EPRT" : "EPSV");
        return true;
    }
    return false;
}

void TFtpServer::SetActiveTarget(TFtpCtrlSocket* c, const std::string& address, int port) {
    c->DataAddress = address;
    c->DataPort = IntToStr(port);
    // Active mode from now on: a pending passive listener goes.
    TAsyncSocket* ds = c->DataSocket;
    if (ds->State() == wsListening) {
        ds->OnSessionAvailable = nullptr;
        ds->OnSessionClosed = nullptr;
        ds->Close();
    }
    if (!c->DataSessionActive) c->Transfer.Release();  // a transfer waiting for its connection is dropped
    c->PassiveMode = c->PassiveAccepted = c->TransferPending = false;
}

void TFtpServer::CommandPORT(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcPORT;
    if (DataCommandRefused(c, "PORT", a)) return;
    std::string addr;
    int port = 0;
    // The data connection goes only to the client's own address.
    if (!FtpParsePort(p, addr, port) || addr != c->PeerAddressText()) {
        a = "501 Invalid PORT command.";
        return;
    }
    SetActiveTarget(c, addr, port);
    a = "200 Port command successful.";
}

void TFtpServer::CommandEPRT(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcEPRT;
    if (DataCommandRefused(c, "EPRT", a)) return;
    const int own = c->IsIPv6() ? ftpNetIPv6 : ftpNetIPv4;
    std::string addr;
    int family = 0, port = 0;
    const TFtpEprtResult r = FtpParseEprt(p, family, addr, port);
    if (r == TFtpEprtResult::Protocol || (r == TFtpEprtResult::Ok && family != own)) {
        a = FtpNetProtocolReply(own);
        return;
    }
    // The data connection goes only to the client's own address ("any address"
    // stands for it too).
    const std::string peer = c->PeerAddressText();
    if (r != TFtpEprtResult::Ok || !(FtpSameHost(addr, peer) || FtpIsUnspecifiedAddress(addr))) {
        a = "501 Invalid EPRT command.";
        return;
    }
    SetActiveTarget(c, peer, port);
    a = "200 EPRT command successful.";
}

int TFtpServer::OpenPassiveListener(TFtpCtrlSocket* c) {
    TAsyncSocket* ds = c->DataSocket;
    if (c->DataSessionActive) {
        // A transfer on the way is cut short: its reply says so.
        c->TransferError = "transfer aborted";
        c->AbortingTransfer = true;
    } else {
        // A transfer still waiting for its connection is dropped without a reply.
        ds->OnSessionClosed = nullptr;
        c->TransferPending = false;
        c->Transfer.Release();
    }
    ds->Close();
    // Listen on the address the client reached us on, nowhere else.
    const std::string local = c->LocalAddressText();
    if (local.empty()) throw FtpServerException("No local address");
    ds->SetAddr(local);
    ds->SetPort("0");
    ds->SetProto("tcp");
    ds->OnSessionAvailable = [this, c](TObject*, uint16_t e) { PassiveAccept(c, e); };
    ds->OnSessionConnected = nullptr;
    ds->OnSessionClosed = nullptr;
    ds->OnDataAvailable = nullptr;
    if (ds->Listen() != 0) throw FtpServerException("Listen failed");
    c->PassiveMode = true;
    c->TransferPending = false;
    c->PassiveAccepted = false;
    return StrToInt(ds->LocalPortText());
}

void TFtpServer::CommandPASV(TFtpCtrlSocket* c, std::string&, std::string&, std::string& a) {
    if (!LoggedIn(c, a)) return;
    if (DataCommandRefused(c, "PASV", a)) return;
    try {
        sockaddr_in local{};
        c->LocalSocketAddress(local);
        int port = OpenPassiveListener(c);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&local.sin_addr);
        a = Format("227 Entering Passive Mode (%d,%d,%d,%d,%d,%d).", b[0], b[1], b[2], b[3], port >> 8, port & 255);
    } catch (const std::exception& e) {
        a = Format("500 PASV exception: '%s'.", MessageOf(e));
        try {
            c->DataSocket->Close();
        } catch (...) {}
    }
}

void TFtpServer::CommandEPSV(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcEPSV;
    const int own = c->IsIPv6() ? ftpNetIPv6 : ftpNetIPv4;
    const TFtpEpsvArg arg = FtpParseEpsvArg(p);
    switch (arg) {
        case TFtpEpsvArg::Syntax: a = "501 Syntax error in parameter."; return;
        case TFtpEpsvArg::All:
            c->EpsvAll = true;
            a = "200 EPSV ALL command successful.";
            return;
        case TFtpEpsvArg::Unknown: a = FtpNetProtocolReply(own); return;
        case TFtpEpsvArg::IPv4:
        case TFtpEpsvArg::IPv6:
            if ((arg == TFtpEpsvArg::IPv6) != (own == ftpNetIPv6)) {
                a = FtpNetProtocolReply(own);
                return;
            }
            break;
        case TFtpEpsvArg::Any: break;
    }
    try {
        a = FtpEpsvReply(OpenPassiveListener(c));
    } catch (const std::exception& e) {
        a = Format("500 EPSV exception: '%s'.", MessageOf(e));
        try {
            c->DataSocket->Close();
        } catch (...) {}
    }
}

void TFtpServer::PassiveAccept(TFtpCtrlSocket* c, uint16_t error) {
    TAsyncSocket* ds = c->DataSocket;
    SOCKET h = INVALID_SOCKET;
    try {
        h = ds->Accept();
    } catch (const ESocketException&) {
        return;  // that connection failed; the listener waits on
    }
    if (h == INVALID_SOCKET) return;
    if (TCustomAsyncSocket::PeerAddressOf(h) != c->PeerAddressText()) {
        // Only the client itself may connect; the listener waits on.
        TCustomAsyncSocket::Refuse(h, "");
        return;
    }
    ds->OnSessionClosed = nullptr;
    ds->OnSessionAvailable = nullptr;
    ds->Close();
    // Hook the pending transfer only; a transfer command that comes later hooks its own.
    ds->OnSessionConnected = nullptr;
    ds->OnDataAvailable = nullptr;
    ds->OnDataSent = nullptr;
    if (c->TransferPending) {
        if (c->CurCmdType == ftpcSTOR)
            HookStor(c);
        else if (c->CurCmdType == ftpcRETR || c->CurCmdType == ftpcLIST || c->CurCmdType == ftpcNLST ||
                 c->CurCmdType == ftpcMLSD)
            HookSend(c);
    }
    ds->LingerOnOff = wsLingerOff;
    ds->LingerTimeout = 0;
    ds->Dup(h);
    c->PassiveAccepted = true;
    if (c->TransferPending) {
        if (c->CurCmdType == ftpcSTOR) {
            StorConnected(c, 0);
        } else if (ds->OnSessionConnected) {
            SendConnected(c, 0);
        }
    }
}

// ---- STOR

void TFtpServer::CommandSTOR(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    if (TransferRunning(c, a)) return;
    c->CurCmdType = ftpcSTOR;
    try {
        c->FileName = FtpSlashesToBackslashes(p);
        c->FreeDataStream();
        c->AbortingTransfer = false;
        c->DataSent = false;
        c->TransferError = "Transfer Ok";
        std::string path = ClientPath(c, p);
        bool allowed = true;
        TriggerValidatePut(c, path, allowed);
        if (!allowed) {
            a = "500 Cannot STOR.";
            return;
        }
        if (PassiveConnectionGone(c)) {
            a = kNoDataConnection;
            return;
        }
        c->FilePath = FtpConfinePath(c->StartDir, path, c->Options);
        if (!TakeStoreBlock(c, a)) return;
        ++c->TransferNumber;
        TAsyncSocket* ds = c->DataSocket;
        if (c->PassiveMode) {
            HookStor(c);
            SendReply(c, Format("150 Opening data connection for %s.", p));
            if (c->PassiveAccepted) {
                StorConnected(c, 0);
                // Bytes that arrived before the hook raise no new notification until read.
                if (ds->State() == wsConnected) StorData(c, 0);
            } else {
                c->TransferPending = true;
            }
        } else {
            ds->Close();
            HookStor(c);
            ds->SetProto("tcp");
            ds->SetAddr(c->DataAddress);
            ds->SetPort(c->DataPort);
            ds->LingerOnOff = wsLingerOff;
            ds->LingerTimeout = 0;
            ds->Connect();
            SendReply(c, Format("150 Opening data connection for %s.", p));
        }
        a.clear();
    } catch (const std::exception& e) {
        a = Format("501 Cannot STOR. %s", MessageOf(e));
    }
}

void TFtpServer::StorConnected(TFtpCtrlSocket* c, uint16_t error) {
    c->DataSessionActive = true;
    if (error == 0) TuneDataSocket(c->DataSocket);
    c->PassiveMode = false;
    if (OnStorSessionConnected) OnStorSessionConnected(this, c, c->DataSocket, error);
    // A connection that failed is no transfer: the closed step answers 426.
    if (error != 0 && !c->AbortingTransfer) {
        c->TransferError = Format("transfer aborted. Error #%d", error);
        c->AbortingTransfer = true;
    }
}

void TFtpServer::StorData(TFtpCtrlSocket* c, uint16_t error) {
    TAsyncSocket* ds = c->DataSocket;
    if (c->DataSocket->Pumping()) return;  // the pump reads what comes
    if (!storeBlock_.Held() && !c->AbortingTransfer && !storeBlock_.Allocate(ftpStoreBlockSize)) {
        AbortTransfer(c, "Not enough memory");
        return;
    }
    if (c->AbortingTransfer) return;
    int n = ds->Receive(storeBlock_.Data(), storeBlock_.Size());
    if (n <= 0) return;
    if (OnStorDataAvailable) OnStorDataAvailable(this, c, ds, storeBlock_.Data(), n, error);
    try {
        if (!c->DataStream && !c->FilePath.empty()) {
            // Resume: keep the bytes before the offset.
            TFtpFileStream* fs = OpenUploadFile(c, c->RestartPos);
            c->DataStream = fs;
            c->OwnsStream = true;
            fs->Seek(c->RestartPos, soBeginning);
        }
        if (c->DataStream) c->DataStream->WriteBuffer(storeBlock_.Data(), n);
    } catch (const std::exception& e) {
        AbortTransfer(c, MessageOf(e));
        return;
    }
    // The file is open: the rest comes through the pump.
    StartPump(c, false);
}

void TFtpServer::StorClosed(TFtpCtrlSocket* c, uint16_t error) {
    c->DataSessionActive = c->TransferPending = c->PassiveAccepted = false;
    const int64_t restart = c->RestartPos;
    c->RestartPos = 0;
    c->DataPort = "ftp-data";
    if (error == 0 && !c->AbortingTransfer && !c->FilePath.empty()) {
        try {
            if (!c->DataStream) {
                std::unique_ptr<TFtpFileStream> fs(OpenUploadFile(c, restart));
                if (restart > 0) fs->SetSize(restart);
            } else if (c->OwnsStream) {
                // The file ends at the last byte written (a resumed upload may be shorter).
                c->DataStream->SetSize(c->DataStream->Position());
            }
        } catch (const std::exception& e) {
            c->TransferError = MessageOf(e);
            c->AbortingTransfer = true;
        }
    }
    c->FreeDataStream();
    c->Transfer.Release();
    if (OnStorSessionClosed) OnStorSessionClosed(this, c, c->DataSocket, error);
    if (c->AbortingTransfer)
        SendReply(c, Format("426 Connection closed; %s.", c->TransferError));
    else if (error != 0)
        SendReply(c, Format("426 Connection closed; transfer aborted. Error #%d", error));
    else
        SendReply(c, "226 File received ok");
}

// ---- RETR, LIST, NLST

void TFtpServer::CommandRETR(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    if (TransferRunning(c, a)) return;
    c->CurCmdType = ftpcRETR;
    try {
        c->FreeDataStream();
        c->FileName = FtpSlashesToBackslashes(p);
        std::string path = ClientPath(c, p);
        bool allowed = true;
        TriggerValidateGet(c, path, allowed);
        if (!allowed) {
            a = "500 Cannot RETR.";
            return;
        }
        if (PassiveConnectionGone(c)) {
            a = kNoDataConnection;
            return;
        }
        c->FilePath = FtpConfinePath(c->StartDir, path, c->Options);
        if (!TakeTransferBuffer(c, ftpTransferBlockSize, a)) return;
        StartSendTransfer(c);
        SendReply(c, Format("150 Opening data connection for %s.", p));
        a.clear();
    } catch (const std::exception& e) {
        if (!c->DataSessionActive) c->Transfer.Release();
        a = Format("501 Cannot RETR. %s", MessageOf(e));
    }
}

void TFtpServer::CommandLIST(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    if (TransferRunning(c, a)) return;
    c->CurCmdType = ftpcLIST;
    ListCommand(c, p, a, true);
}

void TFtpServer::CommandNLST(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    if (TransferRunning(c, a)) return;
    c->CurCmdType = ftpcNLST;
    ListCommand(c, p, a, false);
}

void TFtpServer::CommandMLSD(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    if (TransferRunning(c, a)) return;
    c->CurCmdType = ftpcMLSD;
    if (Utf8Refused(c, p, a)) return;
    // A directory only, named as it is (no options, no wildcards).
    try {
        const std::string dir = ClientPath(c, Trim(p).empty() ? std::string(".") : p);
        TFtpHandle h = FtpOpenInside(c->StartDir, dir, TFtpOpen::Facts);
        TFtpFileFacts facts;
        if (!h || !FtpFactsOf(h.Get(), facts)) {
            a = Format("550 '%s': no such directory.", p);
            return;
        }
        if (!(facts.attr & faDirectory)) {
            a = Format("501 '%s': not a directory.", p);
            return;
        }
    } catch (const Exception& e) {
        a = Format("550 %s.", e.Message);
        return;
    }
    ListCommand(c, p, a, true, true);
}

void TFtpServer::ListCommand(TFtpCtrlSocket* c, std::string& p, std::string& a, bool detailed, bool facts) {
    if (Utf8Refused(c, p, a)) return;
    if (PassiveConnectionGone(c)) {
        a = kNoDataConnection;
        return;
    }
    try {
        c->FreeDataStream();
        const std::string named = facts ? Trim(p) : FtpSkipListOptions(p);  // as the client wrote it
        p = FtpSlashesToBackslashes(p);
        std::string params = facts ? Trim(p) : FtpSkipListOptions(p);
        if (OnBuildDirectory && !facts) OnBuildDirectory(this, c, params, detailed);
        if (!c->DataStream && !params.empty() && params.find_first_of("*?") == std::string::npos) {
            // A name that is not there is answered as by the other commands.
            const std::string path = ClientPath(c, params, true);
            if (!FtpOpenInside(c->StartDir, path, TFtpOpen::Facts)) {
                a = Format("550 '%s': no such file or directory.", named);
                return;
            }
        }
        if (!c->DataStream) {
            auto* ms = new TMemoryStream();
            c->DataStream = ms;
            c->OwnsStream = true;
            BuildDirectory(c, params, detailed, *ms, facts);
            if (OnAlterDirectory && !facts) OnAlterDirectory(this, c, params, detailed);
            ms->Seek(0, soBeginning);
        }
        c->FilePath.clear();
        // A listing needs a block no bigger than itself.
        const int64_t size = c->DataStream->Size() - c->DataStream->Position();
        if (!TakeTransferBuffer(
                c, static_cast<int>(std::min<int64_t>(std::max<int64_t>(size, 1), ftpTransferBlockSize)), a)) {
            c->FreeDataStream();
            return;
        }
        StartSendTransfer(c);
        SendReply(c, "150 Opening data connection for directory list.");
        a.clear();
    } catch (const std::exception& e) {
        if (!c->DataSessionActive) c->Transfer.Release();
        a = Format("451 Failed: %s.", MessageOf(e));
    }
}

void TFtpServer::BuildDirectory(TFtpCtrlSocket* c, const std::string& params, bool detailed, TStream& out, bool facts) {
    int year, month, day;
    DecodeDate(Now(), year, month, day);
    const TDateTime utcOffset = Now() - NowUTC();
    // The folder to read and the names in it to show ("" for all).
    std::string pattern, dir, mask;
    if (params.empty()) {
        // The current directory is confined again: a link may have changed since CWD.
        dir = FtpConfineDir(c->StartDir, c->Directory, c->Options);
        pattern = dir + "*.*";
    } else {
        pattern = ClientPath(c, params, true);
        TFtpFileFacts named;
        if (pattern.back() == '\\') {
            dir = pattern;
            pattern += "*.*";
        } else if (pattern.find_first_of("*?") == std::string::npos &&
                   FtpFactsOf(FtpOpenInside(c->StartDir, pattern, TFtpOpen::Facts).Get(), named) &&
                   (named.attr & faDirectory)) {
            // A directory name lists the directory's contents.
            dir = IncludeTrailingPathDelimiter(pattern);
            pattern = dir + "*.*";
        } else {
            dir = ExtractFilePath(pattern);
            mask = ExtractFileName(pattern);
        }
    }
    if (mask == "*.*" || mask == "*") mask.clear();
    bool any = false;
    std::vector<TFtpDirEntry> entries;
    TFtpHandle folder = FtpOpenInside(c->StartDir, dir, TFtpOpen::ListDir);
    if (folder) FtpListDir(folder.Get(), mask, entries);
    for (const TFtpDirEntry& e : entries) {
        // Names go out in UTF-8, or in the ANSI code page to a client that speaks it.
        const std::string name = NameForClient(c, e.name);
        std::string line;
        if (facts) {
            // The parent is no business of a listing (it may lie outside the start directory).
            if (e.name != ".." && !(e.facts.attr & (faHidden | faVolumeID))) {
                TFtpFactEntry entry = FtpFactEntryOf(e.name, e.facts);
                entry.name = name;
                line = FtpFactLine(entry, c->MlstFacts) + "\r\n";
            }
        } else if (!detailed) {
            line = name + "\r\n";
        } else if (!(e.facts.attr & (faHidden | faVolumeID))) {
            line = FtpListLine(name, e.facts.attr, e.facts.size, e.facts.modifiedUtc + utcOffset, year);
        }
        if (!line.empty()) {
            out.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
            any = true;
        }
    }
    if (!any && !facts) {
        std::string line = NameForClient(c, FtpPathForClient(c->StartDir, pattern)) + " not found\r\n";
        out.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    }
}

void TFtpServer::StartSendTransfer(TFtpCtrlSocket* c) {
    c->AbortingTransfer = false;
    c->DataSent = false;
    c->TransferError = "Transfer Ok";
    c->ByteCount = 0;
    c->SendRefused = false;
    ++c->TransferNumber;
    TAsyncSocket* ds = c->DataSocket;
    if (c->PassiveMode) {
        HookSend(c);
        if (c->PassiveAccepted)
            SendConnected(c, 0);
        else
            c->TransferPending = true;
    } else {
        ds->Close();
        ds->SetProto("tcp");
        ds->SetAddr(c->DataAddress);
        ds->SetPort(c->DataPort);
        HookSend(c);
        ds->LingerOnOff = wsLingerOff;
        ds->LingerTimeout = 0;
        ds->Connect();
    }
}

void TFtpServer::SendConnected(TFtpCtrlSocket* c, uint16_t error) {
    c->DataSessionActive = true;
    if (error == 0) TuneDataSocket(c->DataSocket);
    c->PassiveMode = false;
    if (OnRetrSessionConnected) OnRetrSessionConnected(this, c, c->DataSocket, error);
    if (error != 0) {
        // Refused or failed: the closed step answers 426; nothing is sent.
        c->TransferError = Format("transfer aborted. Error #%d", error);
        c->AbortingTransfer = true;
        return;
    }
    if (!c->DataStream && !c->FilePath.empty()) {
        OpenForSending(c);
        return;
    }
    SendNextBlock(c);
}

// A download's file is opened, checked and placed at its offset off the window's
// thread; the connection's events wait for it, and the transfer starts when it is
// there (unless the transfer ended meanwhile).
void TFtpServer::OpenForSending(TFtpCtrlSocket* c) {
    auto opened = std::make_shared<std::unique_ptr<TStream>>();
    c->OpeningFor = c->TransferNumber;
    RunOffThread(
        c,
        [startDir = c->StartDir, path = c->FilePath, at = c->RestartPos, opened] {
            TFtpHandle h = FtpOpenInside(startDir, path, TFtpOpen::ReadFile);
            if (!h) throw EFOpenError(Format("Cannot open file \"%s\". %s", path, FtpLastErrorText()));
            *opened = std::make_unique<TFtpFileStream>(h.Release());
            (*opened)->Seek(at, soBeginning);
        },
        [this, opened, transfer = c->TransferNumber](TFtpCtrlSocket* c, std::exception_ptr raised) {
            if (c->OpeningFor != transfer || c->TransferNumber != transfer) return;  // ended meanwhile
            c->OpeningFor = 0;
            if (c->AbortingTransfer || !c->DataSessionActive || c->DataStream) return;
            try {
                if (raised) std::rethrow_exception(raised);
            } catch (const std::exception& e) {
                AbortTransfer(c, MessageOf(e));
                return;
            }
            c->DataStream = opened->release();
            c->OwnsStream = true;
            SendNextBlock(c);
        });
}

void TFtpServer::SendNextBlock(TFtpCtrlSocket* c) {
    if (StartPump(c, true)) return;
    TAsyncSocket* ds = c->DataSocket;
    try {
        // A few blocks per notification while the system takes them whole; other
        // clients' messages come between.
        for (int i = 0; i < ftpBlocksPerEvent; ++i) {
            // The pending OnDataSent goes on.
            if (!ds->AllSent() || c->AbortingTransfer) return;
            if (c->SendRefused) {
                // The client took what the system had refused: it reads, a bigger
                // block serves it better (when there is none, the old size goes on).
                c->SendRefused = false;
                const int bigger = std::min(2 * c->BlockSize, ftpTransferBlockMax);
                if (bigger > c->BlockSize &&
                    TFtpTransferBuffer::HeldTotal() + bigger - c->Transfer.Size() <= ftpTransferBlockBudget)
                    c->BlockSize = bigger;
            }
            if (!c->Transfer.Allocate(c->BlockSize)) {
                // A grown block that cannot be had gives way to one of the first size.
                if (c->BlockSize <= ftpTransferBlockSize || !c->Transfer.Allocate(ftpTransferBlockSize)) {
                    AbortTransfer(c, "Not enough memory");
                    return;
                }
                c->BlockSize = ftpTransferBlockSize;
            }
            int64_t n = 0;
            if (c->DataStream) n = c->DataStream->Read(c->Transfer.Data(), c->Transfer.Size());
            if (n <= 0) {
                c->Transfer.Release();
                if (!c->DataSent) {
                    c->DataSent = true;
                    PostClientMessage(WM_FTPSRV_CLOSE_DATA, c, c->TransferNumber);
                }
                return;
            }
            int r = ds->SendNow(c->Transfer.Data(), static_cast<int>(n));
            if (r < 0) return;  // failed (the closed step ran)
            c->ByteCount += r;
            if (r < n) {
                // The system refused the rest: it is read again when the client has
                // taken what went, so a stalled transfer holds no block meanwhile.
                c->DataStream->Seek(r - n, soCurrent);
                c->Transfer.Release();
                c->SendRefused = true;  // OnDataSent follows
                return;
            }
        }
    } catch (const std::exception& e) {
        AbortTransfer(c, MessageOf(e));
    }
}

void TFtpServer::SendDataSent(TFtpCtrlSocket* c, uint16_t error) {
    if (c->AbortingTransfer || !c->DataSessionActive || c->DataSocket->Pumping() || c->OpeningFor) return;
    try {
        if (OnRetrDataSent) OnRetrDataSent(this, c, c->DataSocket, error);
        if (error != 0) throw FtpServerException("Send: error #" + IntToStr(error));
        SendNextBlock(c);
    } catch (const std::exception& e) {
        // The closed step gives the one failure reply.
        AbortTransfer(c, MessageOf(e));
    }
}

// ---- pumps

bool TFtpServer::StartPump(TFtpCtrlSocket* c, bool sending) {
    TFtpDataSocket* ds = c->DataSocket;
    if (ds->Pumping()) return true;
    // The owner's per-block events, and streams the owner supplied, stay on this thread.
    if ((sending ? static_cast<bool>(OnRetrDataSent) : static_cast<bool>(OnStorDataAvailable)) || !c->OwnsStream ||
        !c->DataStream || c->AbortingTransfer || !c->DataSessionActive || ds->State() != wsConnected)
        return false;
    if (sending) c->SendRefused = false;
    return ds->StartPump(sending, c->DataStream, c->Transfer, window_, WM_FTPSRV_PUMP_DONE,
                         static_cast<LPARAM>(c->ClientNumber), &c->ByteCount);
}

void TFtpServer::PumpEnded(TFtpCtrlSocket* c) {
    TFtpDataSocket* ds = c->DataSocket;
    const bool sending = ds->PumpSending();
    const TFtpPumpResult r = ds->FinishPump();
    switch (r.end) {
        case TFtpPumpEnd::Done:
            if (sending) {
                c->DataSent = true;
                PostClientMessage(WM_FTPSRV_CLOSE_DATA, c, c->TransferNumber);
            } else {
                ds->Close();  // the closed step answers
            }
            break;
        case TFtpPumpEnd::Idle:
            // The client rests: the connection's events wake the transfer again (at
            // once when it went on meanwhile).
            c->SendRefused = sending;
            ds->Resume();
            if (ds->ReadyNow(sending)) {
                if (sending)
                    SendNextBlock(c);
                else
                    StartPump(c, false);
            }
            break;
        case TFtpPumpEnd::PeerClosed:
            if (sending || r.socketError == 0) {
                ds->Close();
            } else {
                // As when the system reports the failed connection as its end.
                ds->OnSessionClosed = nullptr;
                ds->Close();
                StorClosed(c, static_cast<uint16_t>(r.socketError));
            }
            break;
        case TFtpPumpEnd::Failed: AbortTransfer(c, r.error.empty() ? "Transfer failed" : r.error); break;
        case TFtpPumpEnd::NoMemory: AbortTransfer(c, "Not enough memory"); break;
        case TFtpPumpEnd::None:
        case TFtpPumpEnd::Stopped: break;
    }
}

void TFtpServer::SendClosed(TFtpCtrlSocket* c, uint16_t error) {
    c->DataSessionActive = c->TransferPending = c->PassiveAccepted = false;
    c->OpeningFor = 0;
    c->RestartPos = 0;
    c->DataPort = "ftp-data";
    c->FreeDataStream();
    c->Transfer.Release();
    if (c->AbortingTransfer)
        SendReply(c, Format("426 Connection closed; %s.", c->TransferError));
    else if (error != 0)
        SendReply(c, Format("426 Connection closed; transfer aborted. Error #%d", error));
    else if (!c->DataSent)
        SendReply(c, "426 Connection closed; transfer aborted.");  // the client left before the end
    else
        SendReply(c, "226 File sent ok");
    if (OnRetrSessionClosed) OnRetrSessionClosed(this, c, c->DataSocket, error);
}

// ---- ABOR

void TFtpServer::CommandABOR(TFtpCtrlSocket* c, std::string&, std::string&, std::string& a) {
    if (c->DataSocket->State() == wsConnected) {
        c->TransferError = "ABORT requested by client";
        c->AbortingTransfer = true;
        c->DataSocket->Close();
    }
    a = "225 ABOR command successful.";
}
