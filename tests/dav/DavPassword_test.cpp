// Password-protected files: the sections are enciphered in chunks of the work-buffer
// size, and the same chunking must be used when reading and when writing back.
#include "DavTestUtil.h"

using namespace davtest;

namespace {

class DavPasswordTest : public DavFolderTest {};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 1024) & 0xFF);
    return s;
}

}  // namespace

TEST_F(DavPasswordTest, ChunkBoundariesReadAndWriteBack) {
    for (int64_t n : {1023, 1024, 524287, 524288, 524289}) {
        SCOPED_TRACE(n);
        const std::string item = Pattern(static_cast<size_t>(n));
        const std::string name = Path("pw" + std::to_string(n) + ".DAV");
        WriteBytes(name, DavImage(item, IndexSection({{"item", 0, n, 0}}), "secret"));
        {
            TDavStore s;
            int asked = 0;
            s.OnDemandPassword = [&](TObject*, TPassword& pw) {
                EXPECT_EQ(pw, "");
                ++asked;
                pw = "secret";
            };
            s.SetFileName(name);
            EXPECT_EQ(asked, 1);
            ASSERT_TRUE(s.LocateKey("item"));
            TMemoryStream m;
            s.FetchCurrent(m);
            EXPECT_TRUE(Get(m) == item);
            // Something to write back: one more item, and the sections change length.
            Set(m, "tail");
            s.StoreItem(m, "more");
        }
        // The written file deciphers with the chunking of its own lengths.
        const std::string f = ReadBytes(name);
        ASSERT_EQ(f.substr(4, 4), std::string("QPW\0", 4));
        const TSha1Digest key = PasswordKey("secret");
        const int32_t dataLen = ReadLe32(f, 28);
        ASSERT_EQ(dataLen, n + 4);
        const std::string data = Encipher(f.substr(32, static_cast<size_t>(dataLen)), key);
        EXPECT_TRUE(data == item + "tail");
        const size_t idxAt = 32 + dataLen + 8;
        const std::string index = Encipher(f.substr(idxAt), key);
        EXPECT_EQ(ReadLe32(index, 0), 2);
    }
}

TEST_F(DavPasswordTest, WrongOrMissingPasswordIsRefused) {
    WriteBytes(Path("pw.DAV"), DavImage("data", IndexSection({{"k", 0, 4, 0}}), "right"));
    const std::string before = ReadBytes(Path("pw.DAV"));
    for (const char* given : {"wrong", ""}) {
        TDavStore s;
        if (*given) s.OnDemandPassword = [&](TObject*, TPassword& pw) { pw = given; };
        try {
            s.SetFileName(Path("pw.DAV"));
            FAIL() << "opened with '" << given << "'";
        } catch (const EDavInvalidPW& e) {
            EXPECT_EQ(e.Message, "The password you have provided is invalid");
        }
        EXPECT_EQ(s.FileName(), "");
        EXPECT_EQ(TempFiles(), 0);
    }
    EXPECT_EQ(ReadBytes(Path("pw.DAV")), before);
    // The right one opens it; the password is forgotten at closing, the file keeps it.
    TDavStore s;
    s.OnDemandPassword = [](TObject*, TPassword& pw) { pw = "right"; };
    s.SetFileName(Path("pw.DAV"));
    TMemoryStream m;
    s.FetchCurrent(m);
    EXPECT_EQ(Get(m), "data");
    s.SetFileName("");
    EXPECT_EQ(ReadBytes(Path("pw.DAV")).substr(4, 4), std::string("QPW\0", 4));
}

TEST_F(DavPasswordTest, AnEmptyPasswordBlockIsKeptOnWriting) {
    {
        // A password block whose password is empty (DavImage writes none for "").
        const TSha1Digest key = PasswordKey("");
        const TSha1Digest ver = PasswordVerifier(key);
        const std::string data = Encipher("data", key), index = Encipher(IndexSection({{"k", 0, 4, 0}}), key);
        WriteBytes(Path("empty.DAV"), std::string("DAV\0QPW\0", 8) + std::string(ver.begin(), ver.end()) +
                                          Le32(data.size()) + data + std::string("QIX\0", 4) + Le32(index.size()) +
                                          index);
    }
    TDavStore s;
    s.SetFileName(Path("empty.DAV"));
    TMemoryStream m;
    Set(m, "x");
    s.StoreItem(m, "new");
    s.SetFileName("");
    const std::string f = ReadBytes(Path("empty.DAV"));
    EXPECT_EQ(f.substr(4, 4), std::string("QPW\0", 4));
    s.SetFileName(Path("empty.DAV"));
    EXPECT_EQ(s.Count(), 2);
}
