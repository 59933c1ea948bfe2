// Helpers of the database tests: file bytes, item streams and hand-built .DAV images.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dav/DAV.h"
#include "dav/DavCipher.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace davtest {

// QUORIN_DAV_MAP_LEAST=n: this run reads only data work files of n bytes or more
// through a map of the file, so that each test also checks the reads without one.
inline const bool kMapLeastFromEnvironment = [] {
    // Runs once, when the program starts; atoll turns a value that is not a number into 0.
    if (const char* least = std::getenv("QUORIN_DAV_MAP_LEAST")) DavMapLeast = std::atoll(least);
    return true;
}();

inline std::string ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // A missing file gives an empty string, because the stream that failed to open yields no
    // bytes.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Set(TMemoryStream& s, const std::string& bytes) {
    // The stream is cleared first so that it holds exactly these bytes.
    s.Clear();
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

inline std::string Get(TMemoryStream& s) {
    // Takes the whole stream whatever its position.
    return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Low 32 bits, lowest byte first: 5 becomes 05 00 00 00.
inline std::string Le32(int64_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Reads 4 bytes from at, lowest first; s must hold at least at + 4 bytes.
inline int32_t ReadLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return static_cast<int32_t>(v);
}

struct TEntry {
    std::string key;
    int64_t offset;
    int64_t size;
    int64_t flags;
};

// The count, then for each entry its key, a NUL and three 32-bit values, then spare zero bytes;
// one entry with key "k" and the default spare gives 4 + 1 + 1 + 12 + 1 = 19 bytes.
inline std::string IndexSection(const std::vector<TEntry>& entries, int spare = 1) {
    std::string s = Le32(static_cast<int64_t>(entries.size()));
    for (const auto& e : entries)
        s += e.key + std::string(1, '\0') + Le32(e.offset) + Le32(e.size) + Le32(e.flags);
    return s + std::string(static_cast<size_t>(spare), '\0');
}

// A section enciphered as the file format asks: chunks of the work-buffer size.
inline std::string Encipher(std::string s, const TSha1Digest& key) {
    // The chunk size depends on the whole section's length, and each chunk is enciphered by its
    // own call; a 600000-byte section becomes chunks of 524288 and 75712 bytes.
    const int64_t chunk = DavSectionChunk(static_cast<int64_t>(s.size()));
    for (int64_t at = 0; at < static_cast<int64_t>(s.size()); at += chunk)
        CipherBuffer(reinterpret_cast<uint8_t*>(&s[at]), std::min<int64_t>(chunk, s.size() - at), key);
    return s;
}

// Layout: "DAV\0", then "QPW\0" and the 20-byte verifier when there is a password, the data
// length, the data, "QIX\0", the index length and the index. Enciphering keeps lengths, so the
// plain lengths are written.
inline std::string DavImage(const std::string& data, const std::string& index, const std::string& password = {}) {
    std::string f("DAV\0", 4);
    if (!password.empty()) {
        const TSha1Digest key = PasswordKey(password);
        const TSha1Digest ver = PasswordVerifier(key);
        f += std::string("QPW\0", 4) + std::string(ver.begin(), ver.end());
        return f + Le32(data.size()) + Encipher(data, key) + std::string("QIX\0", 4) + Le32(index.size()) +
               Encipher(index, key);
    }
    return f + Le32(data.size()) + data + std::string("QIX\0", 4) + Le32(index.size()) + index;
}

// The parts of a .DAV image without a password.
struct TParsed {
    std::string data;
    std::vector<TEntry> entries;
};

// Walks fixed positions: skips the 4-byte header, reads the data length and the data, skips the
// index tag, then reads the index.
inline TParsed Parse(const std::string& f) {
    TParsed p;
    size_t at = 4;
    const int32_t n = ReadLe32(f, at);
    p.data = f.substr(at + 4, static_cast<size_t>(n));
    // Moves past the length field, the n data bytes and the 4-byte index tag.
    at += 4 + n + 4;
    const int32_t m = ReadLe32(f, at);
    const std::string index = f.substr(at + 4, static_cast<size_t>(m));
    const int32_t count = ReadLe32(index, 0);
    size_t i = 4;
    for (int k = 0; k < count; ++k) {
        const size_t nul = index.find('\0', i);
        TEntry e{index.substr(i, nul - i), ReadLe32(index, nul + 1), ReadLe32(index, nul + 5),
                 ReadLe32(index, nul + 9)};
        p.entries.push_back(e);
        // Moves past the NUL and the three 4-byte fields; spare bytes after the last entry are
        // never read.
        i = nul + 13;
    }
    return p;
}

// A folder of its own for each test's files and work files.
class DavFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the current test and placed under the working directory.
        dir_ = IncludeTrailingPathDelimiter(
            ExpandFileName(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ForceDirectories(dir_ + "tmp");
        // The store keeps its work files here, so TempFiles counts only this test's work files.
        DavTempFolder = dir_ + "tmp";
        // A scratch folder kept from an earlier run starts empty.
        for (const std::string& folder : {dir_, dir_ + "tmp" + PathDelim}) {
            TSearchRec rec;
            if (FindFirst(folder + "*", faAnyFile & ~faDirectory, rec) == 0) {
                do
                    if ((rec.Attr & faDirectory) == 0) {
                        // Files left read-only are made writable first so they can be removed.
                        FileSetAttr(folder + rec.Name, faNormal);
                        RemoveFile(folder + rec.Name);
                    }
                while (FindNext(rec) == 0);
            }
            FindClose(rec);
        }
    }
    void TearDown() override { DavTempFolder.clear(); }
    std::string Path(const std::string& name) const { return dir_ + name; }
    // Files left in the temporary folder.
    int TempFiles() const {
        TSearchRec rec;
        int n = 0;
        if (FindFirst(dir_ + "tmp" + PathDelim + "*", faAnyFile, rec) == 0) {
            do
                if ((rec.Attr & faDirectory) == 0) ++n;
            while (FindNext(rec) == 0);
        }
        FindClose(rec);
        return n;
    }
    std::string dir_;
};

}  // namespace davtest
