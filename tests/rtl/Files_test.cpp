// File routines: the same expectations for the POSIX and the Win32 implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace {
// A fresh folder per test, named after it, inside the test's scratch folder.
class Files : public ::testing::Test {
protected:
    // Wiping before creating clears whatever an earlier run left behind when it stopped before
    // TearDown, so each test starts in an empty folder; a failed ForceDirectories ends the test
    // with the OS error text.
    void SetUp() override {
        dir_ = IncludeTrailingPathDelimiter(GetCurrentDir()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + PathDelim;
        Wipe(dir_);
        ASSERT_TRUE(ForceDirectories(dir_)) << LastOSErrorText();
    }
    void TearDown() override { Wipe(dir_); }

    // Deletes a folder tree. The dir argument must end with a path delimiter, because names and
    // the "*" mask are appended to it directly. Entries "." and ".." are skipped so the recursion
    // never climbs into the folder itself or its parent.
    static void Wipe(const std::string& dir) {
        TSearchRec r;
        if (FindFirst(dir + "*", faAnyFile, r) == 0) {
            do {
                if (r.Name == "." || r.Name == "..") continue;
                std::string full = dir + r.Name;
                if (r.Attr & faDirectory) {
                    // The delimiter is appended for the recursive call, and that call removes the
                    // subfolder once it is empty.
                    Wipe(full + PathDelim);
                } else {
                    // Attributes are cleared first so a file left read-only, as AttributesAndDates
                    // does for a while, can still be removed.
                    FileSetAttr(full, 0);
                    RemoveFile(full);
                }
            } while (FindNext(r) == 0);
            FindClose(r);
        }
        // Runs even when the search found nothing, such as on the first SetUp when the folder does
        // not exist yet; its result is ignored.
        RemoveDir(ExcludeTrailingPathDelimiter(dir));
    }

    // Creates or truncates a file under dir_ and writes data to it. Failures are only EXPECTs, so
    // the test goes on, and a later Get shows "<absent>" for a file that was never made.
    std::string Put(const std::string& name, const std::string& data) {
        std::string full = dir_ + name;
        THandle h = FileCreate(full);
        EXPECT_NE(h, INVALID_FILE_HANDLE) << full << ": " << LastOSErrorText();
        EXPECT_EQ(FileWrite(h, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
        FileClose(h);
        return full;
    }

    // Reads the whole file at the size it reports, then shrinks the buffer to the count actually
    // read; a negative read result leaves an empty string.
    static std::string Get(const std::string& full) {
        THandle h = FileOpen(full, fmOpenRead | fmShareDenyNone);
        if (h == INVALID_FILE_HANDLE) return "<absent>";
        std::string data(static_cast<size_t>(FileGetSize(h)), '\0');
        int n = FileRead(h, data.data(), static_cast<int>(data.size()));
        FileClose(h);
        data.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return data;
    }

    std::string dir_;
};
}  // namespace

TEST_F(Files, HandleReadWriteSeekTruncate) {
    std::string name = Put("data.bin", "0123456789");
    THandle h = FileOpen(name, fmOpenReadWrite | fmShareExclusive);
    ASSERT_NE(h, INVALID_FILE_HANDLE) << LastOSErrorText();
    EXPECT_EQ(FileGetSize(h), 10);
    // The file holds 10 bytes, so seeking 3 back from the end lands at 7, and the 8-byte read
    // below gets only the 3 bytes left.
    EXPECT_EQ(FileSeek(h, -3, soEnd), 7);
    char buf[8] = {};
    EXPECT_EQ(FileRead(h, buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(FileRead(h, buf, 8), 0);       // at the end
    EXPECT_EQ(FileReadAt(h, 2, buf, 3), 3);  // positioned reads, whatever the position
    EXPECT_EQ(std::string(buf, 3), "234");
    // From offset 8 only "89" remains, so asking for 8 bytes returns 2; reads at or past the end
    // return 0 rather than failing.
    EXPECT_EQ(FileReadAt(h, 8, buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(FileReadAt(h, 10, buf, 8), 0);
    EXPECT_EQ(FileReadAt(h, 100, buf, 8), 0);
    EXPECT_EQ(FileSeek(h, 4, soBeginning), 4);
    EXPECT_EQ(FileWrite(h, "ab", 2), 2);
    EXPECT_EQ(FileSeek(h, 0, soCurrent), 6);
    // Truncation cuts at the current position, 6, which drops "6789" and leaves "0123ab".
    EXPECT_TRUE(FileTruncate(h));
    EXPECT_TRUE(FileFlush(h));
    EXPECT_EQ(FileGetSize(h), 6);
    FileClose(h);
    EXPECT_EQ(Get(name), "0123ab");
    EXPECT_EQ(FileSizeByName(name), 6);

    // fmCreate truncates an existing file.
    h = FileCreate(name);
    ASSERT_NE(h, INVALID_FILE_HANDLE);
    FileClose(h);
    EXPECT_EQ(FileSizeByName(name), 0);
}

TEST_F(Files, OpenFailuresCarryTheReason) {
    EXPECT_EQ(FileOpen(dir_ + "missing.txt", fmOpenRead), INVALID_FILE_HANDLE);
    EXPECT_NE(LastOSError(), 0);
    EXPECT_FALSE(LastOSErrorText().empty());
    EXPECT_THROW(RaiseLastOSError(), EOSError);
    // A folder is not a file.
    ASSERT_TRUE(CreateDir(dir_ + "sub"));
    EXPECT_EQ(FileOpen(dir_ + "sub", fmOpenRead), INVALID_FILE_HANDLE);
    EXPECT_FALSE(FileExists(dir_ + "sub"));
    EXPECT_TRUE(DirectoryExists(dir_ + "sub"));
    // Size, attribute and age queries report failure as -1 or false, for a folder as for a missing
    // name, instead of throwing.
    EXPECT_EQ(FileSizeByName(dir_ + "sub"), -1);
    EXPECT_EQ(FileSizeByName(dir_ + "missing.txt"), -1);
    EXPECT_EQ(FileGetAttr(dir_ + "missing.txt"), -1);
    TDateTime t;
    EXPECT_FALSE(FileAge(dir_ + "missing.txt", t));
    // The folder "no" does not exist, and FileCreate does not make it.
    EXPECT_EQ(FileCreate(dir_ + "no" + PathDelim + "such.txt"), INVALID_FILE_HANDLE);
}

TEST_F(Files, ShareModes) {
    std::string name = Put("shared.txt", "x");
    // Sharing is advisory on POSIX: only opens that lock (exclusive, deny-write,
    // read-only compatible) meet each other there; `everywhere` marks those rows.
    struct Case {
        // first is held open while second is tried; secondOpens is the expected outcome, and
        // everywhere marks rows that also hold on POSIX.
        unsigned first, second;
        bool secondOpens, everywhere;
    } cases[] = {
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false, true},
        {fmOpenRead, fmOpenRead, true, true},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, true, true},
        {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyNone, true, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false, false},
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, false, false},
        {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false, false},
        {fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareDenyNone, true, true},
    };
#ifdef _WIN32
    // Win32 checks every row; POSIX skips the rows whose everywhere is false.
    const bool mandatory = true;
#else
    const bool mandatory = false;
#endif
    for (const auto& c : cases) {
        if (!c.everywhere && !mandatory) continue;
        // Both modes are traced in hex so a failing row can be told apart.
        SCOPED_TRACE(Format("first %x, second %x", c.first, c.second));
        THandle a = FileOpen(name, c.first);
        ASSERT_NE(a, INVALID_FILE_HANDLE) << LastOSErrorText();
        THandle b = FileOpen(name, c.second);
        EXPECT_EQ(b != INVALID_FILE_HANDLE, c.secondOpens);
        // Both handles are closed in each round, so every row starts with no open handle on the
        // file.
        FileClose(b);
        FileClose(a);
    }
    // A file being created is held exclusively.
    THandle c = FileCreate(dir_ + "new.txt");
    ASSERT_NE(c, INVALID_FILE_HANDLE);
    EXPECT_EQ(FileOpen(dir_ + "new.txt", fmOpenRead | fmShareDenyWrite), INVALID_FILE_HANDLE);
    FileClose(c);
}

TEST_F(Files, FindWithAttributesSizeAndDate) {
    Put("a.txt", "abc");
    Put("B.TXT", "hello");
    Put("c.dat", "");
    ASSERT_TRUE(CreateDir(dir_ + "sub"));
    std::string hidden = Put(".h.txt", "h");
#ifdef _WIN32
    // POSIX sets no attribute here, so the searches below rely on the leading dot alone to keep
    // ".h.txt" out of a search with attribute 0.
    ASSERT_TRUE(FileSetAttr(hidden, faHidden));
#endif
    // The milliseconds are zero, and the checks below allow one second, which is 1.0 / 86400 in
    // TDateTime days.
    const TDateTime when = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0);
    ASSERT_TRUE(FileSetDate(dir_ + "a.txt", when));

    auto find = [&](const std::string& mask, int attr) {
        std::set<std::string> names;
        TSearchRec r;
        if (FindFirst(dir_ + mask, attr, r) == 0) {
            do
                names.insert(r.Name);
            while (FindNext(r) == 0);
            FindClose(r);
        }
        return names;
    };
    using S = std::set<std::string>;
    // Attribute 0 yields plain visible files only, and masks ignore case, so "*.txt" also finds
    // "B.TXT" while ".h.txt" and "sub" stay out.
    EXPECT_EQ(find("*.txt", 0), (S{"B.TXT", "a.txt"}));
    // faAnyFile adds the hidden file.
    EXPECT_EQ(find("*.TXT", faAnyFile), (S{".h.txt", "B.TXT", "a.txt"}));
    // faDirectory adds folders, "." and ".." among them, but not the hidden file.
    EXPECT_EQ(find("*", faDirectory), (S{".", "..", "B.TXT", "a.txt", "c.dat", "sub"}));
    // '?' stands for exactly one character.
    EXPECT_EQ(find("?.dat", 0), (S{"c.dat"}));
    EXPECT_EQ(find("*.none", faAnyFile), S{});

    TSearchRec r;
    ASSERT_EQ(FindFirst(dir_ + "a.txt", 0, r), 0);
    EXPECT_EQ(r.Name, "a.txt");
    EXPECT_EQ(r.Size, 3);
    EXPECT_EQ(r.Attr & faDirectory, 0);
    EXPECT_NEAR(r.Time, when, 1.0 / 86400);  // stored time, no local-time shift
    // A search on one exact name yields a single entry.
    EXPECT_NE(FindNext(r), 0);
    FindClose(r);
    TDateTime age = 0;
    ASSERT_TRUE(FileAge(dir_ + "a.txt", age));
    EXPECT_NEAR(age, when, 1.0 / 86400);

    // A search naming a folder returns that folder itself, with size 0.
    ASSERT_EQ(FindFirst(dir_ + "sub", faDirectory, r), 0);
    EXPECT_NE(r.Attr & faDirectory, 0);
    EXPECT_EQ(r.Size, 0);
    FindClose(r);
    EXPECT_NE(FindFirst(dir_ + "sub", 0, r), 0);  // folders only when asked for
    EXPECT_NE(FindFirst(dir_ + "nofolder" + PathDelim + "*", faAnyFile, r), 0);
    FindClose(r);  // harmless after a failed search
}

TEST_F(Files, MaskMatching) {
    struct Case {
        const char *name, *mask;
        bool match;
    } cases[] = {
        {"abc.txt", "*.TXT", true}, {"abc.txt", "a?c.*", true}, {"abc", "*.*", true}, {"ab", "a?c", false},
        {"a.b.c", "*.c", true},     {"a.b.c", "*.b", false},    {"abc", "", false},   {"", "*", true},
        {"README", "r*e", true},    {"xay", "*a*a*", false},
    };
    // Per the cases, "*.*" matches a name without a dot, an empty mask matches nothing, "*"
    // matches an empty name, and "*a*a*" needs two a's, which "xay" lacks.
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST_F(Files, RenameRefusesAnExistingTarget) {
    std::string a = Put("a.txt", "A"), b = Put("b.txt", "B");
    // A rename onto an existing name fails, and both files keep their contents.
    EXPECT_FALSE(RenameFile(a, b));
    EXPECT_EQ(Get(a), "A");
    EXPECT_EQ(Get(b), "B");
    EXPECT_TRUE(RenameFile(a, dir_ + "c.txt"));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(Get(dir_ + "c.txt"), "A");
    EXPECT_FALSE(RenameFile(a, dir_ + "d.txt"));  // source gone
}

TEST_F(Files, ReplaceFileWith) {
    std::string target = Put("target.txt", "old contents");
    std::string source = Put("target.new", "new");
    // The source is moved over the target, so the source name is gone afterwards.
    EXPECT_TRUE(ReplaceFileWith(source, target));
    EXPECT_FALSE(FileExists(source));
    EXPECT_EQ(Get(target), "new");
    // No target yet.
    source = Put("second.new", "2");
    EXPECT_TRUE(ReplaceFileWith(source, dir_ + "second.txt"));
    EXPECT_EQ(Get(dir_ + "second.txt"), "2");
    // A missing source fails and leaves the target as it was.
    EXPECT_FALSE(ReplaceFileWith(dir_ + "absent.new", target));
    EXPECT_EQ(Get(target), "new");
}

TEST_F(Files, UniqueTempFile) {
    std::string a = CreateUniqueFile(dir_, "tmp", ".part");
    std::string b = CreateUniqueFile(dir_, "tmp", ".part");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Two calls with the same prefix and extension must give distinct names, each an empty file.
    EXPECT_NE(a, b);
    for (const auto& n : {a, b}) {
        EXPECT_EQ(FileSizeByName(n), 0);
        // ExtractFilePath keeps the trailing delimiter, so it equals dir_.
        EXPECT_EQ(ExtractFilePath(n), dir_);
        EXPECT_TRUE(StartsText("tmp", ExtractFileName(n)));
        EXPECT_EQ(ExtractFileExt(n), ".part");
    }
    // A folder that does not exist yields an empty name rather than creating the folder.
    EXPECT_EQ(CreateUniqueFile(dir_ + "missing", "tmp", ".part"), "");
    std::string temp = GetTempDir();
    EXPECT_EQ(temp.back(), PathDelim);
    EXPECT_TRUE(DirectoryExists(temp));
}

TEST_F(Files, ExpandAndFolders) {
    std::string cwd = IncludeTrailingPathDelimiter(GetCurrentDir());
    std::string sep(1, PathDelim);
    EXPECT_EQ(ExpandFileName("x.txt"), cwd + "x.txt");
    // "a", then ".." cancel each other and "." is dropped, so only cwd + "b" + sep + "c.txt" is
    // left; none of these names have to exist.
    EXPECT_EQ(ExpandFileName("a" + sep + ".." + sep + "b" + sep + "." + sep + "c.txt"), cwd + "b" + sep + "c.txt");
    EXPECT_EQ(ExpandFileName(dir_ + "sub" + sep + ".." + sep + "f"), dir_ + "f");
    EXPECT_EQ(ExpandFileName(""), "");

    std::string deep = dir_ + "one" + sep + "two" + sep + "three";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));  // already there
    // Unlike ForceDirectories, CreateDir fails on a folder that is already there.
    EXPECT_FALSE(CreateDir(deep));
    // While deep is the current directory, ".." resolves to "two"; the old directory is restored
    // before deep is removed.
    ASSERT_TRUE(SetCurrentDir(deep));
    EXPECT_EQ(ExpandFileName(".." + sep + "x"), dir_ + "one" + sep + "two" + sep + "x");
    ASSERT_TRUE(SetCurrentDir(cwd));
    // RemoveDir takes only empty folders, and "one" still holds "two".
    EXPECT_FALSE(RemoveDir(dir_ + "one"));  // not empty
    EXPECT_TRUE(RemoveDir(deep));
    EXPECT_FALSE(RemoveFile(dir_ + "one"));  // a folder

    // ParamStr0 names an existing file by its full path, so expanding it changes nothing.
    EXPECT_TRUE(FileExists(ParamStr0()));
    EXPECT_EQ(ExpandFileName(ParamStr0()), ParamStr0());
}

TEST_F(Files, AttributesAndDates) {
    std::string f = Put("ro.txt", "r");
    EXPECT_FALSE(FileIsReadOnly(f));
    ASSERT_TRUE(FileSetAttr(f, faReadOnly));
    EXPECT_TRUE(FileIsReadOnly(f));
    EXPECT_EQ(FileGetAttr(f) & faDirectory, 0);
    // Setting attribute 0 clears read-only again.
    ASSERT_TRUE(FileSetAttr(f, 0));
    EXPECT_FALSE(FileIsReadOnly(f));
    // dir_ + ".." names the parent, which is a folder.
    EXPECT_NE(FileGetAttr(dir_ + "..") & faDirectory, 0);

    // A time two seconds before midnight must come back to the exact second, with no rollover to
    // the next day.
    const TDateTime when = EncodeDate(2030, 12, 31) + EncodeTime(23, 59, 58, 0);
    ASSERT_TRUE(FileSetDate(f, when));
    TDateTime age = 0;
    ASSERT_TRUE(FileAge(f, age));
    EXPECT_EQ(DateTimeToStr(age), "12/31/2030 23:59:58");
    // Setting the date of a missing name reports false.
    EXPECT_FALSE(FileSetDate(dir_ + "missing", when));
}
