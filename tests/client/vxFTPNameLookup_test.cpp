// TvxFTP given a host name: its look-up fails, and the failure is reported. This
// program runs inside a network namespace of its own (NETNS), where no resolver
// can be reached; the test servers run there too, on its loopback.
#include "client/vxFTP.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "forms/Dialogs.h"
#include "FtpTestServers.h"
#include "util/NetNamespace.h"

TEST(FtpClientNameLookup, UnknownHostIsReportedAndTheNextConnectWorks) {
    std::string others = InterfacesBesideLoopback();
    ASSERT_EQ(others, "") << NotInPrivateNetwork(others);
    MessageDlgHook = [](const std::string&, TMsgDlgType, unsigned) { return int(mrOK); };
    TvxFTP ftp;
    ftp.sServer = "no-such-host.invalid";
    ftp.sUserID = "quorin";
    ftp.sPassword = "secret";
    ftp.Port = 21;
    EXPECT_FALSE(ftp.Connect());
    EXPECT_EQ(ftp.StatusMsg(), "No such host \"no-such-host.invalid\"");
    EXPECT_FALSE(ftp.Connected());

    // The failed attempt left nothing in the way of a good one.
    ftp.sServer = "127.0.0.1";
    ftp.Port = uint16_t(TestServers().Py.Port);
    ASSERT_NE(ftp.Port, 0);
    EXPECT_TRUE(ftp.Connect()) << ftp.StatusMsg();
    EXPECT_EQ(ftp.sCurrDir(), "/");
    ftp.Disconnect();
    MessageDlgHook = nullptr;
}
