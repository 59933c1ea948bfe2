// Work-file plumbing: file handles through the platform interface, the buffered
// key/integer stream, temporary names, work buffers and the one-step replace.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dav/DavPlatform.h"

// An open file (RAII) on the platform interface.
class TDavFile {
public:
    TDavFile() = default;
    ~TDavFile() { Close(); }
    TDavFile(const TDavFile&) = delete;
    TDavFile& operator=(const TDavFile&) = delete;

    bool Open(const std::string& name, bool write, bool exclusive);
    bool Create(const std::string& name);
    bool IsOpen() const { return handle_ != INVALID_FILE_HANDLE; }
    const std::string& Name() const { return name_; }
    // Whole transfers: false on a short or failed transfer.
    bool ReadAll(void* buffer, int64_t count);
    bool WriteAll(const void* buffer, int64_t count);
    // Whole read at offset; the file position is unknown afterwards.
    bool ReadAllAt(int64_t offset, void* buffer, int64_t count);
    // The bytes at offset through a map of the file, nullptr when they are not
    // mapped (then read them with ReadAllAt). fileSize is how long the file is: a
    // file of DavMapLeast bytes or more is mapped, and mapped again once it has grown
    // by a quarter. Shortening or closing the file ends the map.
    const uint8_t* View(int64_t offset, int64_t count, int64_t fileSize);
    int ReadSome(void* buffer, int count);
    int64_t Seek(int64_t offset, TSeekOrigin origin);
    int64_t Size();
    bool Truncate();
    bool Flush();
    void Close();

private:
    void Moved(int n);  // after a whole-transfer call: keeps pos_ or forgets it on failure
    void Unmap();

    THandle handle_ = INVALID_FILE_HANDLE;
    std::string name_;
    int64_t pos_ = -1;  // the file position when known, so that no-op seeks cost nothing
    const uint8_t* view_ = nullptr;
    int64_t viewSize_ = 0;
    int64_t mappedAt_ = 0;  // the file's length at the last try to map it
};

// Buffered stream of NUL-terminated keys and little-endian 32-bit integers.
class TBFStream {
public:
    // Opens name for reading (buffer of the file's size, 1024 .. 524288 bytes).
    explicit TBFStream(const std::string& name);
    // Writes into an already created file through a buffer of bufferSize bytes.
    TBFStream(std::unique_ptr<TDavFile> file, int bufferSize);
    virtual ~TBFStream() = default;
    bool IsOpen() const { return file_ && file_->IsOpen(); }
    // False at the end of the data (the output is then unchanged). Keys longer
    // than 255 characters come back cut to 255.
    bool ReadKey(std::string& key);
    bool ReadInt(int32_t& value);
    // Writes go to the buffer; a full buffer is written out (false on failure).
    bool WriteKey(std::string_view key);
    bool WriteInt(int32_t value);
    bool FlushBuffer();

protected:
    bool Fill();  // moves the unread bytes to the front and reads more
    bool WriteBytes(const void* data, size_t count);
    std::unique_ptr<TDavFile> file_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t valid_ = 0;
    bool eof_ = false;
};

// Buffered stream into a new temporary file beside target; Commit flushes it and
// replaces target by it in one step. Without a successful Commit the temporary
// file is removed and target is left alone.
class TTempBFStream : public TBFStream {
public:
    TTempBFStream(const std::string& target, const std::string& prefix);
    ~TTempBFStream() override;
    const std::string& TempName() const { return temp_; }
    bool Commit();

private:
    std::string temp_;
    std::string target_;
    bool committed_ = false;
};

// Folder for temporary files ("" = the system's temporary folder).
extern std::string DavTempFolder;
// Data work files of at least this many bytes are read through a map of the file,
// smaller ones with a read call each time (0 by default: every file that has bytes).
extern int64_t DavMapLeast;
// Size of a work buffer for a copy of wanted bytes: wanted clamped to 1024 .. 524288,
// halved while memory is short.
int AllocWorkBuffer(std::vector<uint8_t>& buffer, int64_t wanted);
// A new empty file named from prefix in dir (default: the temporary folder); "" on failure.
std::string MakeTempFileName(const std::string& prefix, const std::string& dir = {});
// Replaces target by source in one step.
bool MoveOnto(const std::string& source, const std::string& target);
