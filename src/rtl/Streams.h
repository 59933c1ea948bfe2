// Streams: TStream, TMemoryStream, THandleStream and TFileStream.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Component.h"
#include "rtl/Files.h"

class TStream : public TObject {
public:
    // Read/Write move up to count bytes and return how many moved.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t newSize);
    virtual int64_t Size();

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    // Whole transfers: EReadError "Stream read error" / EWriteError "Stream write error".
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source (0: all of source from its start); returns the count.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Values copied as they lie in memory (host order; rtl/LittleEndian.h reads and
    // writes stored integers), and short strings (length byte, at most 255 characters).
    template <typename T>
    T ReadValue() {
        T v{};
        ReadBuffer(&v, sizeof v);
        return v;
    }
    template <typename T>
    void WriteValue(const T& v) {
        WriteBuffer(&v, sizeof v);
    }
    std::string ReadShortString();
    void WriteShortString(const std::string& s);
};

class TCustomMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void* Memory() { return data_; }
    const void* Memory() const { return data_; }
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);

protected:
    void SetPointer(void* data, int64_t size) {
        data_ = static_cast<uint8_t*>(data);
        size_ = size;
    }
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t pos_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;
    void Clear();
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    int64_t Capacity() const { return capacity_; }

private:
    void SetCapacity(int64_t capacity);
    int64_t capacity_ = 0;
};

class THandleStream : public TStream {
public:
    explicit THandleStream(THandle handle) : handle_(handle) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    THandle Handle() const { return handle_; }

protected:
    THandle handle_;
};

// Opens (or with fmCreate creates) a file: EFOpenError "Cannot open file "%s". %s" /
// EFCreateError "Cannot create file "%s". %s".
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;
    const std::string& FileName() const { return fileName_; }
    bool Flush() { return FileFlush(handle_); }

private:
    std::string fileName_;
};
