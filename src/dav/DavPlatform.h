// The file calls the database makes, behind one interface so that tests can make
// any single call fail. The default implementation goes to the run-time library.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/DateTime.h"
#include "rtl/Files.h"

class TDavPlatform {
public:
    virtual ~TDavPlatform() = default;
    // Open an existing file; write access opens read-write. Exclusive denies every
    // other open, shared allows readers and writers.
    virtual THandle Open(const std::string& name, bool write, bool exclusive);
    virtual THandle Create(const std::string& name);  // create or truncate, exclusive
    virtual int Read(THandle h, void* buffer, int count);
    // Reads at offset in one call; the file position afterwards is unspecified.
    virtual int ReadAt(THandle h, int64_t offset, void* buffer, int count);
    virtual int Write(THandle h, const void* buffer, int count);
    virtual int64_t Seek(THandle h, int64_t offset, TSeekOrigin origin);
    virtual int64_t Size(THandle h);
    virtual bool Truncate(THandle h);  // ends the file at the present position
    virtual bool Flush(THandle h);
    virtual void Close(THandle h);
    // A read-only view of the file's first size bytes, nullptr when there is none.
    virtual const void* MapRead(THandle h, int64_t size);
    virtual void Unmap(const void* view, int64_t size);
    // A new empty file with a unique name from prefix in dir; "" on failure.
    virtual std::string CreateTempFile(const std::string& dir, const std::string& prefix);
    // Replaces target by source in one step, durably.
    virtual bool Replace(const std::string& source, const std::string& target);
    virtual bool Remove(const std::string& name);
    virtual bool Exists(const std::string& name);
    virtual bool DirExists(const std::string& name);
    virtual bool LastWriteTime(const std::string& name, TDateTime& when);
    virtual bool IsReadOnly(const std::string& name);
    virtual std::string ExpandName(const std::string& name);
    virtual std::string TempDir();
    // The cause of the last failure: 2 not found, 3 path or drive not ready, 4 no
    // handle left, 5 access denied or in use, 101 disk full, else the system's number.
    virtual int LastError();
};

// The implementation in force (the default one unless a test set its own).
TDavPlatform& DavPlatform();
// Sets the implementation (nullptr: the default); returns the previous one.
TDavPlatform* SetDavPlatform(TDavPlatform* platform);
