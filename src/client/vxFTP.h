// TvxFTP: one FTP session over the platform's internet client functions. Every
// operation is synchronous, reports a one-line status text through OnStatusMsg,
// and returns a success flag.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Component.h"
#include "rtl/StringList.h"
#include "client/vxFTPListing.h"

class TvxFTP : public TComponent {
public:
    explicit TvxFTP(TComponent* owner = nullptr);
    ~TvxFTP() override;

    // Transfers move this many bytes a block: one progress event per block, and
    // pending messages run between blocks. The buffer lives as long as the transfer.
    static constexpr int TransferBlockSize = 64 * 1024;

    const std::string& StatusMsg() const { return statusMsg_; }
    std::string FileMask = "*.*";
    // The lines of the last listing, "name|size|date|kind".
    TStringList& Listing() { return listing_; }
    std::string sServer;
    const std::string& sCurrDir() const { return currDir_; }
    std::string sUserID;
    std::string sPassword;
    bool Connected() const { return connected_; }
    bool BinaryMode = true;
    // True while a transfer or a listing runs (messages are processed while it
    // waits for the server). A handler that runs then may even free the
    // component: the operation stops at once and returns False (or no listing).
    bool Busy() const { return busy_; }
    // When Busy() changes.
    TNotifyEvent OnBusyChange;

    TNotifyEvent OnDirChange;
    TNotifyEvent ViewNotify;  // the bound list view's refresh
    TNotifyEvent OnConnected;
    TTransferStatusEvent OnReceiveFileFailure, OnReceiveFileSuccess, OnReceiveFileStatus;
    TTransferStatusEvent OnSendFileSuccess, OnSendFileFailure, OnSendFileStatus;
    TNotifyEvent OnStatusMsg;
    // After the component found the connection gone (the server closed it or the
    // network broke): it is then disconnected, and its status says so.
    TNotifyEvent OnConnectionLost;

    bool Connect();
    // While a transfer runs the disconnect is held back until the transfer ends.
    void Disconnect();
    std::string GetRemoteDir();
    void UpdateCurrDir();
    TStringList& ListFiles(const std::string& mask);
    bool ChangeDir(const std::string& dir);
    bool ChangeDirUp();
    bool DeleteRemoteFile(const std::string& name);
    bool RenameRemoteFile(const std::string& oldName, const std::string& newName);
    bool MakeRemoteDir(const std::string& name);
    bool RemoveRemoteDir(const std::string& name);
    bool SendFile(const std::string& localPath, const std::string& remoteName);
    bool ReceiveFile(const std::string& localPath, const std::string& remoteName);
    bool FindListedFile(const std::string& name, int64_t& size, TDateTime& dateTime) const;

    // Asks the running transfer to stop at its next block: a receive removes the
    // partial local file; both end with their failure event. A listing ends with
    // no entries. A call that waits for the server and does not return within
    // 1.5 s is given up, and the session with it. Nothing when idle.
    void CancelTransfer();
    // Why the last transfer failed, when a failure event alone does not say it
    // (the server refused it, the user cancelled it); empty otherwise.
    const std::string& TransferError() const { return transferError_; }
    // True when the last transfer ended because it was cancelled, or a listing,
    // command or Connect since then was (one that went through changes nothing;
    // a failed Connect that was not cancelled clears it).
    bool TransferCancelled() const { return cancelled_; }
    // The server's last reply line(s) as the internet library kept them ("" when none).
    static std::string LastReply();
    // The server's reply to the last command that failed, kept before any later
    // command (a listing, PWD) replaced the library's last reply ("" when none).
    const std::string& FailedReply() const { return failedReply_; }

    // A call that has not come back from the server after this long (ms) is
    // given up, and the session with it; 0: no limit. (A listing has none: the
    // library reads a whole listing in one call, however long it is.) The library's own time-outs are set
    // to it as well, where the platform honours them.
    unsigned long NoAnswerLimitMs = 60000;
    // Why the last call was given up when it ran past NoAnswerLimitMs.
    std::string NoAnswerText() const;

    // Port of the FTP service; 0 is the service's default. Not published: tests
    // point it at servers of their own.
    uint16_t Port = 0;

    const char* ClassName() const override { return "TvxFTP"; }

protected:
    void SetStatusMsg(const std::string& text);

private:
    bool RefuseWhileBusy();
    // After a call of the library failed (on a worker) with error and reply:
    // keeps the server's reply to it, and ends the session when the session no
    // longer answered (alive) afterwards. Returns false.
    bool Failed(unsigned long error, const std::string& reply, bool alive);
    // Says why a connection did not come up; returns false.
    bool ConnectFailed(unsigned long error);
    void CloseHandles();
    // Runs one call of the library on a worker of its own while messages run
    // (the component is busy meanwhile, and Cancel or the limit give it up as
    // they give up a transfer's call). cleanUp closes what the call opened when
    // it is given up. Given up, the status says why (what: the operation's
    // words, as "Connecting to h").
    enum class TCallEnd { Returned, ReturnedAfterCancel, GivenUp, Freed };
    TCallEnd RunCall(const std::string& what, std::function<void()> call, std::function<void()> cleanUp = {});
    // Runs one command on the session through RunCall: 1 done, 0 failed (as
    // Failed() tells), -1 given up or the component freed (touch nothing then).
    int RunCommand(const std::string& what, std::function<int(void*)> command);
    // Takes dir as the current directory and tells the handlers.
    void SetCurrDir(const std::string& dir);
    unsigned long TransferFlags() const;
    void EndTransfer();
    class TTransfer;
    class TRemoteFile;
    class TDownloadFile;

    std::string statusMsg_;
    void* session_ = nullptr;  // HINTERNET
    void* connect_ = nullptr;  // HINTERNET
    TStringList listing_;
    std::string currDir_;
    bool connected_ = false;
    bool busy_ = false;
    bool disconnectPending_ = false;
    bool cancelRequested_ = false;
    bool cancelled_ = false;
    std::string transferError_;
    std::string failedReply_;
    // Shared with a running transfer, which outlives the component when a
    // handler frees it.
    struct TTransferLife {
        bool destroyed = false;
        void* session = nullptr;
        void* connect = nullptr;
    };
    std::shared_ptr<TTransferLife> life_ = std::make_shared<TTransferLife>();
};
