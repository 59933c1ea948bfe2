// The server core in-process under Windows (Wine): posted messages are checked
// against the live client list and the transfer number, so a late one is dropped.
#include <gtest/gtest.h>

#include "forms/Application.h"
#include "FormsTestUtil.h"
#include "ftpserver/FtpSrv.h"

namespace {

TEST(TFtpServer, LateMessagesAreDropped) {
    TFtpServer server(nullptr);
    server.Addr = std::string("127.0.0.1");
    server.Port = std::string("0");
    int disconnects = 0;
    server.OnClientDisconnect = [&](TObject*, TFtpCtrlSocket*, uint16_t) { ++disconnects; };
    server.Start();
    ASSERT_EQ(server.ServerSocket()->State(), wsListening);

    TAsyncSocket peer;
    std::string received;
    peer.OnDataAvailable = [&](TObject*, uint16_t) {
        char buf[512];
        int n = peer.Receive(buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<size_t>(n));
    };
    peer.SetAddr("127.0.0.1");
    peer.SetPort(server.ServerSocket()->LocalPortText());
    peer.Connect();
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 1 && received.find("\r\n") != std::string::npos; }));
    EXPECT_EQ(received, "220 Tavro FTP Server ready.\r\n");
    TFtpCtrlSocket* c = server.Client(0);
    HWND w = server.WindowHandle();

    // Messages for a client that does not exist, or for a transfer that is over.
    PostMessage(w, WM_FTPSRV_CLOSE_REQUEST, 0, static_cast<LPARAM>(c->ClientNumber + 1));
    PostMessage(w, WM_FTPSRV_CLIENT_CLOSED, 0, static_cast<LPARAM>(c->ClientNumber + 7));
    PostMessage(w, WM_FTPSRV_ABORT_TRANSFER, c->TransferNumber + 1, static_cast<LPARAM>(c->ClientNumber));
    PostMessage(w, WM_FTPSRV_CLOSE_DATA, c->TransferNumber + 1, static_cast<LPARAM>(c->ClientNumber));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(c->State(), wsConnected);
    EXPECT_EQ(disconnects, 0);

    // The real close request closes and frees the client once.
    PostMessage(w, WM_FTPSRV_CLOSE_REQUEST, 0, static_cast<LPARAM>(c->ClientNumber));
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 0; }));
    EXPECT_EQ(disconnects, 1);
    // A late message for the freed client touches nothing.
    PostMessage(w, WM_FTPSRV_CLIENT_CLOSED, 0, 1);
    PostMessage(w, WM_FTPSRV_CLOSE_DATA, 0, 1);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(disconnects, 1);
}

}  // namespace
