// A transfer's block: taken from the block source, given back to the same source
// when released, and a refusal (no memory) leaves nothing held and throws nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "ftpserver/FtpSrvBuffer.h"

namespace {

struct CountingSource : TFtpBlockSource {
    int taken = 0, given = 0, refuse = 0;
    bool throwInstead = false;
    char* Take(size_t size) override {
        if (refuse > 0) {
            --refuse;
            if (throwInstead) throw std::bad_alloc();
            return nullptr;
        }
        ++taken;
        return TFtpBlockSource::Take(size);
    }
    void Give(char* block, size_t size) override {
        ++given;
        TFtpBlockSource::Give(block, size);
    }
};

struct SourceScope {
    CountingSource source;
    TFtpBlockSource* old;
    SourceScope() : old(SetFtpBlockSource(&source)) {}
    ~SourceScope() { SetFtpBlockSource(old); }
};

TEST(TFtpTransferBuffer, HeldWhileInUseAndGivenBack) {
    SourceScope s;
    {
        TFtpTransferBuffer b;
        EXPECT_FALSE(b.Held());
        ASSERT_TRUE(b.Allocate(4096));
        EXPECT_TRUE(b.Held());
        EXPECT_EQ(b.Size(), 4096);
        b.Data()[4095] = 'x';
        ASSERT_TRUE(b.Allocate(4096));  // the same size: the block is kept
        EXPECT_EQ(s.source.taken, 1);
        ASSERT_TRUE(b.Allocate(100));  // another size: a new block
        EXPECT_EQ(s.source.given, 1);
        b.Release();
        EXPECT_FALSE(b.Held());
        EXPECT_EQ(b.Size(), 0);
        ASSERT_TRUE(b.Allocate(10));
    }  // the destructor gives the last one back
    EXPECT_EQ(s.source.taken, 3);
    EXPECT_EQ(s.source.given, 3);
}

TEST(TFtpTransferBuffer, GrowKeepsTheBytesAndCountsTheTotal) {
    SourceScope s;
    const long long before = TFtpTransferBuffer::HeldTotal();
    TFtpTransferBuffer b;
    ASSERT_TRUE(b.Allocate(4));
    std::memcpy(b.Data(), "abcd", 4);
    ASSERT_TRUE(b.Grow(8));
    EXPECT_EQ(std::string(b.Data(), 4), "abcd");
    EXPECT_EQ(TFtpTransferBuffer::HeldTotal(), before + 8);
    s.source.refuse = 1;
    EXPECT_FALSE(b.Grow(16));  // no memory: the old block stays
    EXPECT_EQ(b.Size(), 8);
    EXPECT_EQ(std::string(b.Data(), 4), "abcd");
    b.Release();
    EXPECT_EQ(TFtpTransferBuffer::HeldTotal(), before);
}

TEST(TFtpTransferBuffer, NoMemoryIsAnAnswerNotAnException) {
    for (bool throwInstead : {false, true}) {
        SourceScope s;
        s.source.throwInstead = throwInstead;
        TFtpTransferBuffer b;
        ASSERT_TRUE(b.Allocate(64));
        s.source.refuse = 1;
        EXPECT_FALSE(b.Allocate(128)) << throwInstead;  // the old block went, no new one came
        EXPECT_FALSE(b.Held());
        EXPECT_EQ(b.Data(), nullptr);
        EXPECT_EQ(s.source.given, 1);
        EXPECT_TRUE(b.Allocate(128));  // memory again
    }
}

}  // namespace
