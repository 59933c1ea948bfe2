// Saving through a new file: success replaces the old file; every failure keeps it,
// leaves no stray file and says why.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/SyntaxEdFiles.h"
#include "rtl/Exceptions.h"
#include "rtl/Strings.h"

namespace {

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int FilesIn(const std::string& dir) {
    TSearchRec rec;
    int n = 0;
    if (FindFirst(IncludeTrailingPathDelimiter(dir) + "*", faAnyFile, rec) == 0) {
        do {
            if (rec.Name != "." && rec.Name != "..") ++n;
        } while (FindNext(rec) == 0);
        FindClose(rec);
    }
    return n;
}

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the run's random seed, so each seed gets its own folder under
        // the test temp directory, and every test starts from a doc.txt that holds "old text".
        dir_ = ::testing::TempDir() + "edsave" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
        ForceDirectories(dir_);
        file_ = IncludeTrailingPathDelimiter(dir_) + "doc.txt";
        std::ofstream(file_, std::ios::binary) << "old text";
    }
    void TearDown() override {
        // Attributes are cleared first, so a file left read-only by the last test can be removed
        // along with the folder.
        FileSetAttr(file_, 0);
        TSearchRec rec;
        if (FindFirst(IncludeTrailingPathDelimiter(dir_) + "*", faAnyFile, rec) == 0) {
            do
                RemoveFile(IncludeTrailingPathDelimiter(dir_) + rec.Name);
            while (FindNext(rec) == 0);
            FindClose(rec);
        }
        RemoveDir(dir_);
    }
    std::string dir_, file_;
};

TEST_F(SaveFile, ReplacesTheOldFileWhenComplete) {
    // 3 << 20 is 3,145,728 bytes of 'x'.
    std::string big(3 << 20, 'x');
    SaveFileAtomically(file_, big);
    EXPECT_EQ(Read(file_), big);
    // An empty save leaves an empty file, not the old text.
    SaveFileAtomically(file_, "");
    EXPECT_EQ(Read(file_), "");
    std::string fresh = IncludeTrailingPathDelimiter(dir_) + "new.txt";
    SaveFileAtomically(fresh, "new");
    EXPECT_EQ(Read(fresh), "new");
    // Only doc.txt and new.txt: no temporary file is left beside them.
    EXPECT_EQ(FilesIn(dir_), 2);
    // A writer that takes half of each piece it is offered (and never fails): the rest
    // is offered again, and the file is the data.
    std::string data;
    for (int i = 0; i < (3 << 20); ++i)
        data += char('a' + i % 23);
    int calls = 0;
    // The writer takes (n + 1) / 2 of each piece, for example 4 of 7; the save must offer the
    // other 3 again until all the data is written.
    SaveFileAtomically(file_, data, [&](THandle h, const void* b, int n) {
        ++calls;
        return FileWrite(h, b, (n + 1) / 2);
    });
    EXPECT_EQ(Read(file_), data);
    // More than four calls shows that the data went out in many partial writes.
    EXPECT_GT(calls, 4);
}

TEST_F(SaveFile, FailuresKeepTheOldFileAndSayWhy) {
    struct TCase {
        const char* what;
        std::string name;
        TFileWriter writer;
        const char* says;
    };
    int calls = 0;
    // diskFull writes half of the first piece and returns -1 on every later call, so the failure
    // comes after some bytes have already reached the disk.
    TFileWriter diskFull = [&](THandle h, const void* b, int n) { return ++calls > 1 ? -1 : FileWrite(h, b, n / 2); };
    // Each case gives a target path, a writer (empty means the default one) and text that the
    // error message must contain; the "a folder" case saves onto the folder itself.
    TCase cases[] = {
        {"missing folder",
         IncludeTrailingPathDelimiter(dir_) + "nowhere" + PathDelim + "doc.txt",
         {},
         "does not exist"},
        {"a folder", dir_, {}, "a folder of that name"},
        {"disk full", file_, diskFull, "disk full"},
    };
    std::string data(3 << 20, 'y');
    for (const TCase& c : cases) {
        try {
            SaveFileAtomically(c.name, data, c.writer);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EFCreateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
        // After each failure the old file still holds its text and the folder holds nothing else.
        EXPECT_EQ(Read(file_), "old text") << c.what;
        EXPECT_EQ(FilesIn(dir_), 1) << c.what;
    }
    // A read-only target must also fail with EFCreateError and leave things as they were.
    ASSERT_TRUE(FileSetAttr(file_, faReadOnly));
    EXPECT_THROW(SaveFileAtomically(file_, data), EFCreateError);
    EXPECT_EQ(Read(file_), "old text");
    EXPECT_EQ(FilesIn(dir_), 1);
}

}  // namespace
