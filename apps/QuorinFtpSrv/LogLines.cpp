#include "QuorinFtpSrv/LogLines.h"

#include "rtl/Exceptions.h"

TServerLog::~TServerLog() {
    CloseFile();
}

bool TServerLog::OpenFile(const std::string& fileName) {
    CloseFile();
    openError_.clear();
    try {
        // Created empty, then kept open for writing only, so that others can read
        // the log while the server runs.
        { TFileStream created(fileName, fmCreate); }
        file_ = std::make_unique<TFileStream>(fileName, fmOpenWrite | fmShareDenyWrite);
        fileName_ = fileName;
        return true;
    } catch (const Exception& e) {
        file_.reset();
        openError_ = e.Message;
        return false;
    }
}

void TServerLog::CloseFile() {
    file_.reset();
    fileName_.clear();
}

void TServerLog::Add(const std::string& text) {
    if (file_) {
        std::string line = text + "\r\n";
        try {
            file_->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
        } catch (const Exception&) {
            CloseFile();  // a full or vanished disk ends file logging, not the server
        }
    }
    bool first = pending_.empty();
    pending_.push_back(text);
    if (first && OnPending) OnPending();
}

std::vector<std::string> TServerLog::TakePending() {
    std::vector<std::string> lines;
    lines.swap(pending_);
    return lines;
}
