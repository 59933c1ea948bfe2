/*
 * Saves text by writing it into a uniquely named temporary file in the target's folder and then
 * swapping it in for the target, so that a failure at any step leaves the old file as it was.
 * Checks that can be made beforehand refuse early. A later failure records its reason, removes the
 * temporary file and only then throws EFCreateError.
 */
#include "editor/SyntaxEdFiles.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace {

[[noreturn]] void Refuse(const std::string& fileName, const std::string& why) {
    throw EFCreateError(Format("Cannot save '%s': %s", fileName, why));
}

std::string OsReason() {
    std::string r = LastOSErrorText();
    return r.empty() ? std::string("the system gave no reason") : r;
}

}  // namespace

void SaveFileAtomically(const std::string& fileName, std::string_view data, const TFileWriter& writer) {
    if (fileName.empty()) Refuse(fileName, "no file name");
    std::string dir = ExtractFileDir(fileName);
    if (!dir.empty() && !DirectoryExists(dir)) Refuse(fileName, Format("the folder '%s' does not exist", dir));
    if (DirectoryExists(fileName)) Refuse(fileName, "a folder of that name exists");
    if (FileExists(fileName) && FileIsReadOnly(fileName)) Refuse(fileName, "the file is read-only");
    // The temporary file is created beside the target, in the same folder, so that the final
    // replace works on two files in one place.
    std::string temp = CreateUniqueFile(dir, "~qed", ".tmp");
    if (temp.empty()) Refuse(fileName, "cannot create a file in its folder: " + OsReason());
    THandle h = FileOpen(temp, fmOpenWrite | fmShareExclusive);
    if (h == INVALID_FILE_HANDLE) {
        // The reason is read before RemoveFile runs, because that call could change the last
        // system error.
        std::string why = OsReason();
        RemoveFile(temp);
        Refuse(fileName, "cannot create a file in its folder: " + why);
    }
    std::string why;
    size_t done = 0;
    while (done < data.size() && why.empty()) {
        // At most 1 MiB goes to each call. For example, 2.5 MiB of data takes calls of 1, 1 and
        // 0.5 MiB, and a short write simply loops for the rest.
        int chunk = int(std::min<size_t>(data.size() - done, 1 << 20));
        int n = writer ? writer(h, data.data() + done, chunk) : FileWrite(h, data.data() + done, chunk);
        if (n <= 0) {
            why = "writing failed (is the disk full?): " + OsReason();
            break;
        }
        done += size_t(n);
    }
    // The target is replaced only if every byte was written and flushed.
    if (why.empty() && !FileFlush(h)) why = "writing failed: " + OsReason();
    FileClose(h);
    if (why.empty() && !ReplaceFileWith(temp, fileName)) why = "the file cannot be replaced: " + OsReason();
    if (!why.empty()) {
        RemoveFile(temp);
        Refuse(fileName, why);
    }
}
