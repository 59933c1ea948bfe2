// Login, directory and file commands of TFtpServer.
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "ftpserver/FtpSrv.h"
#include "ftpserver/FtpSrvFiles.h"
#include "ftpserver/FtpSrvFacts.h"
#include "ftpserver/FtpSrvPaths.h"
#include "ftpserver/FtpSrvUtf8.h"
#include "ftpserver/FtpSrvWidePaths.h"
#include "rtl/Strings.h"

const char* const kInvalidUtf8 = "Invalid UTF-8 in path name";

// True only once login has completed (state ftpcReady); otherwise it fills the answer with 530,
// and every caller returns at once so that reply goes out unchanged.
bool TFtpServer::LoggedIn(TFtpCtrlSocket* c, std::string& answer) {
    if (c->FtpState == ftpcReady) return true;
    answer = "530 Please login with USER and PASS.";
    return false;
}

// For an ANSI client the name is converted to UTF-8. For a UTF-8 client it is decoded to UTF-16
// and encoded again, so invalid UTF-8 throws here. The re-encoded text, not the raw one, is what
// the later path steps see.
std::string TFtpServer::ClientName(TFtpCtrlSocket* c, const std::string& name) {
    if (!c->Utf8) return FtpAnsiToUtf8(name);
    // Confined is the name converted: what the file system will be given.
    std::u16string wide;
    std::string back;
    if (!FtpUtf8ToUtf16(name, wide) || !FtpUtf16ToUtf8(wide, back)) throw FtpServerException(kInvalidUtf8);
    return back;
}

// The reverse direction, UTF-8 to the client's form. A UTF-8 client gets the text as it is. An
// ANSI client gets the converted text, or the UTF-8 text unchanged when the conversion fails.
std::string TFtpServer::NameForClient(TFtpCtrlSocket* c, const std::string& text) {
    std::string ansi;
    if (c->Utf8 || !FtpUtf8ToAnsi(text, ansi)) return text;
    return ansi;
}

// Applies only to UTF-8 clients: parameters that are not valid UTF-8 get a 501 and the command
// stops. ANSI clients are never refused here.
bool TFtpServer::Utf8Refused(TFtpCtrlSocket* c, const std::string& params, std::string& answer) {
    if (!c->Utf8 || FtpIsUtf8(params)) return false;
    answer = std::string("501 ") + kInvalidUtf8 + ".";
    return true;
}

// The name is converted, rooted at the start directory, resolved against the current directory and
// then confined, with allowWildcards passed to the confining step. An exception from any step
// reaches the caller.
std::string TFtpServer::ClientPath(TFtpCtrlSocket* c, const std::string& params, bool allowWildcards) {
    return FtpConfinePath(c->StartDir,
                          FtpResolveClientPath(c->Directory, FtpRootedClientPath(c->StartDir, ClientName(c, params))),
                          c->Options, allowWildcards);
}

// A USER always puts the session back to waiting for a password, even after a login, and drops any
// pending rename source.
void TFtpServer::CommandUSER(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    c->CurCmdType = ftpcUSER;
    c->UserName = Trim(p);
    c->FtpState = ftpcWaitingPassword;
    c->RenameSource.clear();
    a = Format("331 Password required for %s.", c->UserName);
}

void TFtpServer::CommandPASS(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    // PASS counts only right after USER; otherwise the state is left as it was.
    if (c->FtpState != ftpcWaitingPassword) {
        a = "503 Login with USER first.";
        return;
    }
    c->CurCmdType = ftpcPASS;
    c->PassWord = Trim(p);
    // Cleared so that a refusal from an earlier attempt cannot become this attempt's reply.
    c->LoginRefusal.clear();
    bool ok = true;
    // ok starts true; the authentication trigger can only turn it false.
    TriggerAuthenticate(c, c->UserName, c->PassWord, ok);
    std::string dir, why;
    // The start directory must be usable: canonical, not refused, and present.
    if (ok) {
        // dir receives the checked start directory and why the reason text for the log line.
        const TFtpStartDir state = FtpCheckStartDir(c->StartDir, c->Options, dir, why);
        if (state != TFtpStartDir::Usable) {
            ok = false;
            c->LoginRefusal = FtpStartDirRefusal(state);
            if (OnDisplay) OnDisplay(this, FtpStartDirLogLine(c->UserName, c->StartDir, state, why));
        }
    }
    if (!ok) {
        // Back to waiting for USER, so a second PASS without a new USER gets 503.
        c->FtpState = ftpcWaitingUserCode;
        a = c->LoginRefusal.empty() ? "530 Login incorrect." : c->LoginRefusal;
        // A temporary failure: the client comes back later on a new connection.
        if (a.compare(0, 4, "421 ") == 0) PostClientMessage(WM_FTPSRV_CLOSE_REQUEST, c);
        return;
    }
    // Paths are kept in UTF-8; the start directory comes in the ANSI code page.
    dir = FtpAnsiToUtf8(dir);
    // Directory starts equal to StartDir, so a new session begins at the client's root.
    c->StartDir = dir;
    c->Directory = dir;
    c->RenameSource.clear();
    c->FtpState = ftpcReady;
    a = Format("230 User %s logged in.", c->UserName);
}

void TFtpServer::CommandQUIT(TFtpCtrlSocket* c, std::string&, std::string&, std::string& a) {
    c->CurCmdType = ftpcQUIT;
    a = "221 Goodbye.";
    // The close is requested through a posted message, not done inside this handler.
    PostClientMessage(WM_FTPSRV_CLOSE_REQUEST, c);
}

void TFtpServer::CommandNOOP(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    c->CurCmdType = ftpcNOOP;
    // Needs no login; the parameter is echoed back as received.
    a = Format("200 Ok. Parameter was '%s'.", p);
}

void TFtpServer::CommandSYST(TFtpCtrlSocket* c, std::string&, std::string&, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcSYST;
    a = "215 UNIX Type: L8 Tavro";
}

void TFtpServer::CommandTYPE(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcTYPE;
    std::string t = UpperCase(Trim(p));
    if (t == "A" || t == "I") {
        c->BinaryMode = t == "I";
        a = Format("200 Type set to %s.", p);
    } else {
        a = Format("500 'TYPE %s': command not understood.", p);
    }
}

void TFtpServer::CommandPWD(TFtpCtrlSocket* c, std::string&, std::string&, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcPWD;
    a = Format("257 \"%s\" is current directory.", NameForClient(c, FtpPathForClient(c->StartDir, c->Directory)));
}

void TFtpServer::CommandXPWD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    CommandPWD(c, k, p, a);
    // Set after the call because CommandPWD sets ftpcPWD.
    c->CurCmdType = ftpcXPWD;
}

void TFtpServer::CommandCWD(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcCWD;
    // A CWD without a directory goes to the start directory (clients send it to get
    // back to the login directory before walking a path one name at a time).
    if (Trim(p).empty()) p = NameForClient(c, c->StartDir);
    CommandChangeDir(c, k, p, a);
}

void TFtpServer::CommandCDUP(TFtpCtrlSocket* c, std::string& k, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcCDUP;
    // CDUP goes through the same path as CWD with "..". CommandChangeDir does not set CurCmdType,
    // so it stays ftpcCDUP.
    p = "..";
    CommandChangeDir(c, k, p, a);
}

// Checks no login itself; its callers do. The old directory is kept so that an exception or a
// refusal from the change-directory trigger leaves the session where it was.
void TFtpServer::CommandChangeDir(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    const std::string old = c->Directory;
    std::string arg;
    try {
        // Slashes become backslashes before rooting, and the text is trimmed after conversion.
        arg = FtpRootedClientPath(c->StartDir, Trim(FtpSlashesToBackslashes(ClientName(c, p))));
        FtpChangeCurrentDir(c->Directory, arg, c->Options);
        // Whatever the change produced is confined to the start directory again before the trigger
        // sees it.
        c->Directory = FtpConfineDir(c->StartDir, c->Directory, c->Options);
    } catch (const Exception& e) {
        c->Directory = old;
        a = Format("501 CWD failed. %s", e.Message);
        return;
    }
    bool allowed = true;
    TriggerChangeDirectory(c, c->Directory, allowed);
    if (!allowed) {
        c->Directory = old;
        a = "501 CWD failed. No permission";
        return;
    }
    a = Format("250 CWD command successful. \"%s\" is current directory.",
               NameForClient(c, FtpPathForClient(c->StartDir, c->Directory)));
}

void TFtpServer::CommandDELE(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcDELE;
    if (p.empty()) {
        a = "501 Syntax error in parameter.";
        return;
    }
    std::string path = ClientPath(c, p);
    // The false flag asks for a file. Each of the three results maps to its own reply, and the
    // replies name the resolved path, not the client's text.
    switch (FtpDeleteInside(c->StartDir, path, false)) {
        case TFtpResult::Absent: a = Format("550 '%s': no such file or directory.", path); break;
        case TFtpResult::Done: a = Format("250 File '%s' deleted.", path); break;
        case TFtpResult::Failed: a = Format("450 File '%s' can't be deleted.", path); break;
    }
}

void TFtpServer::CommandSIZE(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcSIZE;
    if (p.empty()) {
        a = "501 Syntax error in parameter.";
        return;
    }
    // The file's checks run off the window's thread; the client's next commands wait
    // for the reply.
    struct TSized {
        bool found = false;
        int64_t size = 0;
    };
    // Shared between the worker and the completion, which may run after this handler has returned.
    auto sized = std::make_shared<TSized>();
    RunOffThread(
        c,
        [startDir = c->StartDir, path = ClientPath(c, p), sized] {
            TFtpFileFacts facts;
            sized->found =
                FtpFactsOf(FtpOpenInside(startDir, path, TFtpOpen::Facts).Get(), facts) && !(facts.attr & faDirectory);
            sized->size = facts.size;
        },
        [this, sized](TFtpCtrlSocket* c, std::exception_ptr raised) {
            try {
                if (raised) std::rethrow_exception(raised);
                SendReply(c, sized->found ? Format("213 %d", sized->size) : "550 Command failed: File not found.");
            } catch (const std::exception& e) {
                SendReply(c, "501 " + FtpErrorText(e));
            }
            // Commands held at the end of this handler go on only after the reply has been sent,
            // including when the worker raised.
            c->ResumeCommands();
        });
    // The answer stays empty here; the completion sends the reply with SendReply.
    c->HoldCommands();
}

void TFtpServer::CommandREST(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcREST;
    try {
        // A parameter that is not a number throws EConvertError, and the offset is reset to 0.
        c->RestartPos = StrToInt64(p);
    } catch (const EConvertError& e) {
        c->RestartPos = 0;
        a = Format("501 Syntax error in parameter: %s.", e.Message);
        return;
    }
    // Only a positive offset is kept: "REST 100" gives 350 at byte 100, while "REST 0" or "REST
    // -5" gives 501 with RestartPos set to 0.
    if (c->RestartPos > 0) {
        a = Format("350 REST supported. Ready to resume at byte offset %d.", c->RestartPos);
    } else {
        c->RestartPos = 0;
        a = "501 Required byte offset parameter bad or missing.";
    }
}

void TFtpServer::CommandRNFR(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcRNFR;
    if (p.empty()) {
        a = "501 Syntax error is parameter.";
        return;
    }
    std::string path = ClientPath(c, p);
    TFtpFileFacts facts;
    // Only an existing path that is not a directory becomes the rename source.
    if (FtpFactsOf(FtpOpenInside(c->StartDir, path, TFtpOpen::Facts).Get(), facts) && !(facts.attr & faDirectory)) {
        c->RenameSource = path;
        a = "350 File exists, ready for destination name.";
    } else {
        a = Format("550 '%s': no such file or directory.", path);
    }
}

void TFtpServer::CommandRNTO(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcRNTO;
    if (p.empty()) {
        a = "501 Syntax error in parameter.";
        return;
    }
    std::string path = ClientPath(c, p);
    // The source is confined again: a link may have changed since RNFR.
    if (!c->RenameSource.empty()) FtpConfinePath(c->StartDir, c->RenameSource, c->Options);
    TFtpFileFacts facts;
    // Any existing target, file or directory, is refused with 553 before any rename is tried.
    if (FtpFactsOf(FtpOpenInside(c->StartDir, path, TFtpOpen::Facts).Get(), facts)) {
        a = Format("553 '%s': file already exists.", path);
        return;
    }
    c->RenameTarget = path;
    // With no RNFR source the result is Absent, and the 550 reply names an empty source.
    switch (c->RenameSource.empty() ? TFtpResult::Absent : FtpRenameInside(c->StartDir, c->RenameSource, path)) {
        case TFtpResult::Done: a = Format("250 File '%s' renamed to '%s'.", c->RenameSource, path); break;
        case TFtpResult::Failed:
            // A name taken meanwhile is never replaced.
            a = FtpLastErrorWasNameTaken() ? Format("553 '%s': file already exists.", path)
                                           : Format("450 File '%s' can't be renamed.", c->RenameSource);
            break;
        case TFtpResult::Absent: a = Format("550 '%s': no such file or directory.", c->RenameSource); break;
    }
}

void TFtpServer::CommandMKD(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcMKD;
    if (Utf8Refused(c, p, a)) return;
    std::string path;
    try {
        // The path is resolved and the make-directory trigger consulted before the empty-parameter
        // check, so an empty MKD first resolves to the current directory and reaches the trigger.
        path = ClientPath(c, p);
        bool allowed = true;
        TriggerMakeDirectory(c, path, allowed);
        if (!allowed) {
            a = Format("550 '%s': can't create directory.", path);
        } else if (p.empty()) {
            a = "501 Syntax error in parameter.";
        } else if (!FtpCreateDirInside(c->StartDir, path)) {
            a = FtpLastErrorWasNameTaken() ? Format("550 '%s': file or directory already exists.", path)
                                           : Format("550 '%s': can't create directory.", path);
        } else {
            a = Format("257 '%s': directory created.", path);
        }
    } catch (const Exception& e) {
        // Here the exception message stands where the directory name would be.
        a = Format("550 '%s': can't create directory.", e.Message);
    }
}

void TFtpServer::CommandRMD(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcRMD;
    if (p.empty()) {
        a = "501 Syntax error in parameter.";
        return;
    }
    std::string path = ClientPath(c, p);
    // The start directory itself stays.
    const TFtpResult r =
        FtpIsPathInside(c->StartDir, path) ? TFtpResult::Failed : FtpDeleteInside(c->StartDir, path, true);
    if (r == TFtpResult::Absent)
        a = Format("550 '%s': no such directory.", path);
    else if (r == TFtpResult::Failed)
        a = Format("550 '%s': can't remove directory.", path);
    else
        a = Format("250 '%s': directory removed.", path);
}

// ---- FEAT, OPTS, MLST, MDTM

void TFtpServer::CommandFEAT(TFtpCtrlSocket* c, std::string&, std::string&, std::string& a) {
    // Needs no login. Every line but the last goes out as its own reply, and the last becomes the
    // final answer.
    c->CurCmdType = ftpcFEAT;
    const std::vector<std::string> lines = FtpFeatureLines(c->MlstFacts);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        SendReply(c, lines[i]);
    a = lines.back();
}

void TFtpServer::CommandOPTS(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    c->CurCmdType = ftpcOPTS;
    const std::string arg = Trim(p);
    // The option name ends at the first blank or tab. For example, "utf8  on" gives name UTF8 and
    // value "on", and a bare "UTF8" has an empty value, which also turns UTF-8 on.
    const size_t blank = arg.find_first_of(" \t");
    const std::string name = UpperCase(arg.substr(0, blank));
    const std::string value = blank == std::string::npos ? "" : Trim(arg.substr(blank + 1));
    if (name == "UTF8") {
        const std::string v = UpperCase(value);
        if (v == "ON" || v.empty()) {
            c->Utf8 = true;
            a = "200 UTF8 set to on.";
        } else if (v == "OFF") {
            c->Utf8 = false;
            a = "200 UTF8 set to off.";
        } else {
            a = "501 Syntax error in parameter.";
        }
    } else if (name == "MLST") {
        unsigned facts = 0;
        // The accepted facts replace the client's whole set, and the reply lists them as they were
        // accepted.
        if (FtpParseFactList(value, facts)) {
            c->MlstFacts = facts;
            a = "200 MLST OPTS " + FtpFactListText(facts);
        } else {
            a = "501 Syntax error in parameter.";
        }
    } else {
        a = "501 Option not understood.";
    }
}

TFtpFactEntry FtpFactEntryOf(const std::string& name, const TFtpFileFacts& facts) {
    TFtpFactEntry e;
    e.name = name;
    // Only directories get a kind here, with "." and ".." marked apart. Other entries keep the
    // kind's default value.
    if (facts.attr & faDirectory)
        e.kind = name == "." ? TFtpEntryKind::ThisDir : name == ".." ? TFtpEntryKind::ParentDir : TFtpEntryKind::Dir;
    e.size = facts.size;
    e.modifiedUtc = facts.modifiedUtc;
    e.readOnly = (facts.attr & faReadOnly) != 0;
    e.unique = facts.unique;
    return e;
}

bool TFtpServer::FactEntryOf(TFtpCtrlSocket* c, const std::string& path, TFtpFactEntry& entry) {
    TFtpFileFacts facts;
    TFtpHandle h = FtpOpenInside(c->StartDir, path, TFtpOpen::Facts);
    if (!FtpFactsOf(h.Get(), facts)) return false;
    // The unique fact is fetched only when the client asked for it.
    if (c->MlstFacts & ftpFactUnique) FtpUniqueOf(h.Get(), facts.unique);
    entry = FtpFactEntryOf(ExtractFileName(path), facts);
    if (facts.attr & faDirectory) {
        // A path opened directly is always reported as a plain directory, whatever its last name.
        // It may be removed only when FtpIsPathInside does not hold for it.
        entry.kind = TFtpEntryKind::Dir;
        entry.removable = !FtpIsPathInside(c->StartDir, path);
    }
    // The name becomes the client-form path from the start directory, not the bare file name.
    entry.name = NameForClient(c, FtpPathForClient(c->StartDir, path));
    return true;
}

void TFtpServer::CommandMLST(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcMLST;
    if (Utf8Refused(c, p, a)) return;
    std::string path;
    try {
        // An empty parameter means the current directory; errors from converting or confining the
        // name give 550.
        path = ClientPath(c, Trim(p).empty() ? std::string(".") : p);
    } catch (const Exception& e) {
        a = Format("550 %s.", e.Message);
        return;
    }
    TFtpFactEntry entry;
    if (!FactEntryOf(c, path, entry)) {
        // The reply quotes the client's own text.
        a = Format("550 '%s': no such file or directory.", p);
        return;
    }
    SendReply(c, "250-Listing " + entry.name);
    // The entry's line starts with a blank.
    SendReply(c, " " + FtpFactLine(entry, c->MlstFacts));
    a = "250 End";
}

void TFtpServer::CommandMDTM(TFtpCtrlSocket* c, std::string&, std::string& p, std::string& a) {
    if (!LoggedIn(c, a)) return;
    c->CurCmdType = ftpcMDTM;
    // Unlike MLST, an empty parameter is refused before the UTF-8 check; directories count as not
    // found.
    if (p.empty()) {
        a = "501 Syntax error in parameter.";
        return;
    }
    if (Utf8Refused(c, p, a)) return;
    std::string path = ClientPath(c, p);
    TFtpFileFacts facts;
    const bool found =
        FtpFactsOf(FtpOpenInside(c->StartDir, path, TFtpOpen::Facts).Get(), facts) && !(facts.attr & faDirectory);
    a = found ? "213 " + FtpFactTime(facts.modifiedUtc) : "550 Command failed: File not found.";
}
