// The server program's log: every line goes at once to the log file (when one is
// open) and waits in a queue for the log window, which takes the queued lines in
// batches. Lines in the file end in CR LF and are written whole, however long.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Streams.h"

class TServerLog {
public:
    TServerLog() = default;
    ~TServerLog();
    TServerLog(const TServerLog&) = delete;
    TServerLog& operator=(const TServerLog&) = delete;

    // Creates (or replaces) the log file and turns logging on; false, with
    // logging off and the system's reason in OpenError(), when the file cannot be
    // created.
    bool OpenFile(const std::string& fileName);
    const std::string& OpenError() const { return openError_; }
    void CloseFile();
    bool Logging() const { return file_ != nullptr; }
    const std::string& FileName() const { return fileName_; }

    // Writes the line to the file and queues it for the window. A file that
    // stops taking data is closed and logging turned off.
    void Add(const std::string& text);
    // Takes the queued lines, oldest first.
    std::vector<std::string> TakePending();
    bool HasPending() const { return !pending_.empty(); }

    // Fires when a line is queued while none was waiting (the window's cue to
    // schedule its next batch).
    std::function<void()> OnPending;

private:
    std::unique_ptr<TFileStream> file_;
    std::string fileName_;
    std::string openError_;
    std::vector<std::string> pending_;
};
