// TIniFile: an initialisation (INI) file with the Windows private-profile rules,
// in portable code.
//
// - Section and key names compare case-insensitively (ANSI); names and values are
//   trimmed of blanks; a value in one pair of matching quotes ('...' or "...") reads
//   without them. A name ends at its first NUL byte, in the file and in a call.
// - Only the first section of a name counts for keys, and the first key of a name
//   within it; a line without '=' holds no key; lines starting with ';' are comments.
// - Every call reads the file afresh and every write goes to disk before it returns
//   (written beside the file and swapped in); no file stays open. A missing file has
//   no sections; the first write creates it. Other lines keep their text.
// - Unlike the platform's functions, a relative file name is taken from the current
//   folder, and a failed write raises EIniFileException.
#pragma once
#include <string>
#include <vector>

#include "rtl/Component.h"
#include "rtl/Exceptions.h"

class TStrings;

QUORIN_EXCEPTION(EIniFileException, Exception);

class TIniFile : public TObject {
public:
    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
    // Raises EIniFileException "Unable to write to <file>" when the file cannot be
    // written, and for what would not read back: a line break anywhere, a blank
    // section or key name, a key name with '=' or starting with ';' or '['.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    // Decimal or "0x" hexadecimal; the default when the text is no number.
    int ReadInteger(const std::string& section, const std::string& ident, int def) const;
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    // Non-zero integer = true; written as "1" / "0".
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    // Key names of a section in file order (cleared first).
    void ReadSection(const std::string& section, TStrings& strings) const;
    // Section names in file order (cleared first).
    void ReadSections(TStrings& strings) const;
    // "key=value" lines of a section in file order (cleared first).
    void ReadSectionValues(const std::string& section, TStrings& strings) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);
    // True when the section holds at least one key.
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    // Writes are already on disk: nothing is pending.
    void UpdateFile() {}

private:
    std::vector<std::string> Load() const;
    void Save(const std::vector<std::string>& lines) const;
    std::string fileName_;
};
