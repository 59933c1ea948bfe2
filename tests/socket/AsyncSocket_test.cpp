// The socket component and the wait control under Windows (Wine): queued sends and
// their later OnDataSent, closing, error texts, and the countdown.
#include <gtest/gtest.h>

#include <string>

#include "forms/Application.h"
#include "FormsTestUtil.h"
#include "socket/AsyncSocket.h"
#include "socket/Wait.h"

namespace {

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ESocketException& e) {
        return e.Message;
    }
    return "";
}

// A listening socket, a client connected to it and the accepted server side.
struct Pair {
    TAsyncSocket listener, client, server;
    Pair() {
        listener.SetAddr("127.0.0.1");
        listener.SetPort("0");
        listener.OnSessionAvailable = [this](TObject*, uint16_t) { server.Dup(listener.Accept()); };
        EXPECT_EQ(listener.Listen(), 0);
        client.SetAddr("127.0.0.1");
        client.SetPort(listener.LocalPortText());
        client.Connect();
        EXPECT_TRUE(PumpUntil([&] { return client.State() == wsConnected && server.State() == wsConnected; }));
    }
};

TEST(TAsyncSocket, SendQueuesAndDataSentComesLater) {
    Pair p;
    int sent = 0;
    p.client.OnDataSent = [&](TObject*, uint16_t) { ++sent; };
    PumpUntil([] { return false; }, 100);  // the connect's own FD_WRITE
    sent = 0;
    EXPECT_EQ(p.client.Send("x", 0), 0);
    EXPECT_EQ(sent, 0);  // never inside Send
    EXPECT_TRUE(PumpUntil([&] { return sent == 1; }));
    // A large block goes out whole; the receiver reads every byte.
    std::string big(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    std::string got;
    p.server.OnDataAvailable = [&](TObject*, uint16_t) {
        char buf[65536];
        int n = p.server.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    };
    sent = 0;
    EXPECT_EQ(p.client.SendText(big), static_cast<int>(big.size()));
    EXPECT_TRUE(PumpUntil([&] { return got.size() == big.size() && sent >= 1; }, 20000));
    EXPECT_TRUE(got == big);
    EXPECT_TRUE(p.client.AllSent());
}

// A peer that stops reading: Send keeps in its queue only the bytes the system
// refused (and gives its grown block back once drained); SendNow keeps nothing, and
// its OnDataSent tells when to offer the rest. The receiver gets every byte in order.
TEST(TAsyncSocket, RefusedBytesOnlyAreKept) {
    Pair p;
    p.client.SetBufferSizes(65536, 65536);
    int sent = 0;
    p.client.OnDataSent = [&](TObject*, uint16_t) { ++sent; };
    PumpUntil([] { return false; }, 100);
    std::string stream;  // everything offered, in order
    auto pattern = [&](int n) {
        std::string b(static_cast<size_t>(n), '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>((stream.size() + i) * 13 / 7);
        return b;
    };
    // SendNow until the system refuses part of a block.
    const int kBlock = 256 * 1024;
    int taken = kBlock;
    std::string block;
    for (int i = 0; i < 200 && taken == kBlock; ++i) {
        block = pattern(kBlock);
        taken = p.client.SendNow(block.data(), kBlock);
        ASSERT_GE(taken, 0);
        stream += block.substr(0, static_cast<size_t>(taken));
    }
    ASSERT_LT(taken, kBlock) << "the system never refused";
    EXPECT_EQ(p.client.QueuedBytes(), 0);
    EXPECT_FALSE(p.client.AllSent());
    // Send of a large block now: the refused bytes (all of them here) are queued.
    std::string more = pattern(kBlock);
    stream += more;
    EXPECT_EQ(p.client.Send(more.data(), kBlock), kBlock);
    EXPECT_GT(p.client.QueuedBytes(), 0);
    EXPECT_LE(p.client.QueuedBytes(), kBlock);
    // SendNow takes nothing while queued bytes wait (they go first).
    EXPECT_EQ(p.client.SendNow("x", 1), 0);

    std::string got;
    p.server.OnDataAvailable = [&](TObject*, uint16_t) {
        char buf[65536];
        int n = p.server.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    };
    sent = 0;
    ASSERT_TRUE(PumpUntil([&] { return sent > 0; }, 20000));
    EXPECT_EQ(p.client.QueuedBytes(), 0);
    EXPECT_TRUE(p.client.AllSent());
    // The rest of the refused block, offered again, and the end.
    std::string rest = pattern(100000);
    stream += rest;
    int off = 0;
    for (int i = 0; i < 10000 && off < static_cast<int>(rest.size()); ++i) {
        if (!p.client.AllSent()) {
            PumpUntil([&] { return p.client.AllSent(); }, 5000);
            continue;
        }
        int r = p.client.SendNow(rest.data() + off, static_cast<int>(rest.size()) - off);
        ASSERT_GE(r, 0);
        off += r;
    }
    ASSERT_EQ(off, static_cast<int>(rest.size()));
    ASSERT_TRUE(PumpUntil([&] { return got.size() == stream.size(); }, 20000));
    EXPECT_TRUE(got == stream);
}

TEST(TAsyncSocket, CloseFiresClosedOnceAndResetsPort) {
    Pair p;
    int peerClosed = 0;
    p.server.OnSessionClosed = [&](TObject*, uint16_t) { ++peerClosed; };
    int closed = 0;
    p.client.OnSessionClosed = [&](TObject*, uint16_t error) {
        EXPECT_EQ(error, 0);
        ++closed;
    };
    p.client.Close();
    EXPECT_EQ(closed, 1);  // synchronously
    EXPECT_EQ(p.client.State(), wsClosed);
    PumpUntil([] { return false; }, 200);  // a late FD_CLOSE for the old handle changes nothing
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ErrorOf([&] { p.client.Connect(); }), "Connect: No Port Specified");
    // The peer sees the close.
    EXPECT_TRUE(PumpUntil([&] { return peerClosed == 1; }));
    EXPECT_EQ(p.server.State(), wsClosed);
}

// The system reuses a closed socket's number at once: an event the old socket left in
// the queue (here its FD_CLOSE, as a client that hung up leaves it) must not reach the
// new connection that got the same number.
TEST(TAsyncSocket, AnEventLeftByAClosedSocketMissesTheNextOneWithItsNumber) {
    Pair p;
    TAsyncSocket extra;
    extra.SetAddr("127.0.0.1");
    extra.SetPort(p.listener.LocalPortText());
    SOCKET next = INVALID_SOCKET;
    p.listener.OnSessionAvailable = [&](TObject*, uint16_t) { next = p.listener.Accept(); };
    extra.Connect();
    ASSERT_TRUE(PumpUntil([&] { return next != INVALID_SOCKET && extra.State() == wsConnected; }));
    int closed = 0;
    p.server.OnSessionClosed = [&](TObject*, uint16_t) { ++closed; };
    p.server.Close();
    closed = 0;
    PostMessageA(p.server.WindowHandle(), WM_ASYNCSELECT, static_cast<WPARAM>(next), WSAMAKESELECTREPLY(FD_CLOSE, 0));
    p.server.Dup(next);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(p.server.State(), wsConnected);
    // The new connection works.
    std::string got;
    p.server.OnDataAvailable = [&](TObject*, uint16_t) {
        char buf[16];
        int n = p.server.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    };
    extra.SendText("hi");
    EXPECT_TRUE(PumpUntil([&] { return got == "hi"; }));
}

TEST(TAsyncSocket, ErrorTexts) {
    TAsyncSocket s;
    EXPECT_EQ(ErrorOf([&] { s.Send("x", 1); }), "Error 10057 in function Send\r\nSocket is not connected");
    Pair p;
    TAsyncSocket second;
    second.SetAddr("127.0.0.1");
    second.SetPort(p.listener.LocalPortText());
    EXPECT_EQ(ErrorOf([&] { second.Listen(); }), "Error 10048 in function Bind\r\nAddress already in use");
    EXPECT_EQ(second.State(), wsClosed);
    TAsyncSocket open;
    open.SetAddr("127.0.0.1");
    open.SetPort("0");
    open.Listen();
    EXPECT_EQ(ErrorOf([&] { open.SetPort("21"); }), "Cannot change Port if not closed");
}

TEST(TAsyncSocket, BlockingCallsThroughTheWaitControl) {
    Pair p;
    std::string line;
    EXPECT_EQ(ErrorOf([&] { p.server.ReadLine(1, line); }), "No wait object assigned");
    TWait wait(nullptr);
    wait.SetInterval(50);  // a "second" of the countdown is 50 ms here
    p.server.SetWaitCtrl(&wait);
    p.client.SendText("first\r\nsecond\n" + std::string(300, 'x') + "\n");
    p.server.ReadLine(100, line);
    EXPECT_EQ(line, "first");
    p.server.ReadLine(100, line);
    EXPECT_EQ(line, "second");
    int tooLong = 0;
    p.server.OnLineTooLong = [&](TObject*) { ++tooLong; };
    p.server.ReadLine(100, line);
    EXPECT_EQ(line, std::string(254, 'x'));
    EXPECT_EQ(tooLong, 1);
    p.server.ReadLine(100, line);  // the rest of the long line
    EXPECT_EQ(line, std::string(46, 'x'));
    // Nothing arrives: the time runs out.
    DWORD t0 = GetTickCount();
    p.server.ReadLine(2, line);
    EXPECT_EQ(line, "");
    EXPECT_GE(GetTickCount() - t0, 60u);
    EXPECT_FALSE(wait.Running());
    // Waiting for a state.
    TAsyncSocket c;
    c.SetWaitCtrl(&wait);
    c.SetAddr("127.0.0.1");
    c.SetPort(p.listener.LocalPortText());
    c.Connect();
    EXPECT_TRUE(c.Wait(100, wsConnected));
    c.SendText("bye\n");
    c.Flush();
    EXPECT_TRUE(c.AllSent());
}

TEST(TWait, CountdownAndTimeout) {
    TWait w(nullptr);
    EXPECT_EQ(w.Caption(), "60");
    w.SetCaption("abc");
    w.StartWait();
    EXPECT_EQ(w.Caption(), "15");
    EXPECT_TRUE(w.Running());
    w.StopWait();
    EXPECT_EQ(w.ModalResult, 1);
    EXPECT_FALSE(w.Running());

    w.SetCaption("3");
    int timeouts = 0;
    std::vector<int> counts;
    w.OnTimeout = [&](TObject*) { ++timeouts; };
    w.OnWait = [&](TObject*, int n) { counts.push_back(n); };
    w.StartWait();
    w.Tick();
    EXPECT_EQ(w.Caption(), "2");
    w.Tick();
    w.Tick();
    EXPECT_EQ(timeouts, 1);
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.ModalResult, 2);
    EXPECT_EQ(w.Caption(), "3");
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 0}));
}

TEST(TWait, RunWaitEndsOnTimeout) {
    TWait w(nullptr);
    w.SetCaption("1");
    w.SetInterval(50);
    int waiting = 0;
    w.OnWaiting = [&](TObject*) { ++waiting; };
    w.RunWait();
    EXPECT_EQ(w.ModalResult, 2);
    EXPECT_GT(waiting, 0);
}

}  // namespace
