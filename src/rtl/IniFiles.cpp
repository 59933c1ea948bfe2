// TIniFile over whole-file reads and replace-on-write (see IniFiles.h).
#include "rtl/IniFiles.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/StringList.h"
#include "rtl/Strings.h"

namespace {
bool IsBlank(char c) {
    // Space, tab, carriage return, line feed, vertical tab and form feed count as blank.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A name ends at its first NUL byte, wherever it comes from (the file or a caller),
// as it does for the platform's functions, which take names as C strings.
std::string_view UpToNul(std::string_view s) {
    // Without a NUL, the whole text is kept.
    return s.substr(0, s.find('\0'));
}

std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

// One line of the file, classified.
struct Line {
    // Parse assigns exactly one kind to each line. Blank covers empty and all-blank lines.
    enum Kind { Blank, Comment, Section, Key, Other } kind = Blank;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
};

// Checks in this order: section header, then comment, then key. So "[a]x" is section "a", "[]" is
// a section with an empty name, and ";" starts a comment only at the first non-blank character.
Line Parse(const std::string& text) {
    Line l;
    std::string t = TrimBlanks(text);
    if (t.empty()) return l;
    if (t[0] == '[') {
        size_t close = t.rfind(']');
        // A lone "[" has no ']' after it and falls through to the key or Other checks.
        if (close != std::string::npos && close > 0) {
            l.kind = Line::Section;
            l.name = TrimBlanks(UpToNul(std::string_view(t).substr(1, close - 1)));
            return l;
        }
    }
    if (t[0] == ';') {
        l.kind = Line::Comment;
        return l;
    }
    // Splits at the first '=', so a value may itself contain '='.
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
        l.kind = Line::Other;  // kept in the file, but no key
        return l;
    }
    l.kind = Line::Key;
    l.name = TrimBlanks(UpToNul(std::string_view(t).substr(0, eq)));
    l.value = TrimBlanks(std::string_view(t).substr(eq + 1));
    return l;
}

bool SameName(const std::string& a, const std::string& b) {
    return AnsiSameText(a, b);
}

// Lines [begin, end) of the first section named `name` (begin = its header), or
// begin = npos when there is none.
struct Span {
    size_t begin = std::string::npos, end = 0;
};

// The span ends at the next header of any name. Only the first section with a matching name,
// compared without regard to case, is found, and later ones are ignored. For ["[a]", "x=1", "[b]"]
// and the name "A", the result is begin 0 and end 2.
Span FindSection(const std::vector<std::string>& lines, const std::string& name) {
    Span s;
    std::string want = TrimBlanks(UpToNul(name));
    for (size_t i = 0; i < lines.size(); ++i) {
        Line l = Parse(lines[i]);
        if (l.kind != Line::Section) continue;
        if (s.begin != std::string::npos) {
            s.end = i;
            return s;
        }
        if (SameName(l.name, want)) s.begin = i;
    }
    s.end = lines.size();
    return s;
}

// Index of the first key line named `ident` inside the span, or npos.
size_t FindKey(const std::vector<std::string>& lines, Span s, const std::string& ident) {
    // Keys with an empty name are skipped, and only the first matching key counts.
    if (s.begin == std::string::npos) return std::string::npos;
    std::string want = TrimBlanks(UpToNul(ident));
    for (size_t i = s.begin + 1; i < s.end; ++i) {
        Line l = Parse(lines[i]);
        if (l.kind == Line::Key && !l.name.empty() && SameName(l.name, want)) return i;
    }
    return std::string::npos;
}

// A value in one pair of matching quotes reads without them.
std::string Unquote(const std::string& v) {
    size_t n = v.size();
    // A lone quote character has n = 1 and stays as it is; mismatched quotes such as "x' also
    // stay.
    if (n >= 2 && (v[0] == '"' || v[0] == '\'') && v[n - 1] == v[0]) return std::string(v, 1, n - 2);
    return v;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}
}  // namespace

// Reads the whole file into lines on every call; nothing is cached between calls.
std::vector<std::string> TIniFile::Load() const {
    std::vector<std::string> lines;
    THandle h = FileOpen(fileName_, fmOpenRead | fmShareDenyNone);
    if (h == INVALID_FILE_HANDLE) {
        // A file that is there but cannot be opened now must not read as empty (nor be
        // written back as such); a missing file has no sections.
        if (LastOSErrorIsTemporary())
            throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName_, LastOSErrorText()));
        return lines;
    }
    std::string data;
    char buf[8192];
    // Reading stops at end of file (0) or on an error (-1); whatever was read by then is kept.
    for (int n; (n = FileRead(h, buf, sizeof buf)) > 0;)
        data.append(buf, static_cast<size_t>(n));
    FileClose(h);
    size_t i = 0;
    // Splits on '\n' and drops one trailing '\r'. "a\r\nb\n" gives ["a", "b"]: a final line break
    // adds no empty line.
    while (i < data.size()) {
        size_t j = data.find('\n', i);
        if (j == std::string::npos) j = data.size();
        size_t e = j;
        if (e > i && data[e - 1] == '\r') --e;
        lines.emplace_back(data, i, e - i);
        i = j + 1;
    }
    return lines;
}

// Writes every line with a CRLF ending. The new text is written and flushed to a temporary file in
// the target's directory, then moved over the target. On any failure the temporary file is deleted
// and EIniFileException is thrown.
void TIniFile::Save(const std::vector<std::string>& lines) const {
    std::string data;
    for (const auto& l : lines)
        data += l + "\r\n";
    std::string target = ExpandFileName(fileName_);
    std::string temp = CreateUniqueFile(ExtractFilePath(target), "~ini", ".tmp");
    bool ok = false;
    if (!temp.empty()) {
        THandle h = FileOpen(temp, fmOpenWrite | fmShareExclusive);
        if (h != INVALID_FILE_HANDLE) {
            ok = FileWrite(h, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size()) &&
                 FileFlush(h);
            FileClose(h);
        }
        ok = ok && ReplaceFileWith(temp, target);
        if (!ok) RemoveFile(temp);
    }
    if (!ok) throw EIniFileException(Format("Unable to write to %s", fileName_));
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const {
    std::vector<std::string> lines = Load();
    size_t k = FindKey(lines, FindSection(lines, section), ident);
    if (k == std::string::npos) return def;
    return Unquote(Parse(lines[k]).value);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    // Refuse what would not read back as written, or would forge other lines.
    std::string key = TrimBlanks(UpToNul(ident));
    std::string sectionName = TrimBlanks(UpToNul(section));
    // A line break in the section or the value would split one entry into several lines, and an
    // empty section name has no header that reads back.
    if (HasLineBreak(UpToNul(section)) || sectionName.empty() || HasLineBreak(value))
        throw EIniFileException(Format("Unable to write to %s", fileName_));
    // A '=' would move the key/value split, and a leading ';' or '[' would make the line parse as
    // a comment or a section header.
    if (HasLineBreak(UpToNul(ident)) || key.empty() || key.find('=') != std::string::npos || key[0] == ';' ||
        key[0] == '[')
        throw EIniFileException(Format("Invalid key name \"%s\" for %s", ident, fileName_));
    // Leading blanks of the value are dropped as the platform does; trailing ones
    // stay in the file but never read back.
    std::string v = value;
    while (!v.empty() && IsBlank(v[0]))
        v.erase(0, 1);

    std::vector<std::string> lines = Load();
    Span s = FindSection(lines, section);
    if (s.begin == std::string::npos) {
        // Keeps one blank line between the previous content and the new section.
        if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.emplace_back();
        std::string header(1, '[');
        header += sectionName;
        header += ']';
        lines.push_back(header);
        lines.push_back(key + "=" + v);
    } else {
        size_t k = FindKey(lines, s, ident);
        if (k != std::string::npos) {
            // Keeps the stored spelling of the name and rewrites the line in compact form, so
            // "Name = old" becomes "Name=new".
            std::string text = Parse(lines[k]).name + "=" + v;
            // An identical line means nothing is saved.
            if (lines[k] == text) return;  // no change
            lines[k] = text;
        } else {
            // After the section's last non-blank line, so blank separators stay.
            size_t at = s.end;
            while (at > s.begin + 1 && TrimBlanks(lines[at - 1]).empty())
                --at;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + v);
        }
    }
    Save(lines);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
    std::string s = ReadString(section, ident, "");
    // Rewrites a "0x" prefix as "$" before StrToIntDef. A bare "0x" is left alone, since its
    // length is not over 2.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.replace(0, 2, "$");
    return StrToIntDef(s, def);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
    // Any non-zero integer reads as true; text that does not parse gives def.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

// Lists key names in file order, duplicates included. An unknown section leaves strings empty.
void TIniFile::ReadSection(const std::string& section, TStrings& strings) const {
    strings.BeginUpdate();
    strings.Clear();
    std::vector<std::string> lines = Load();
    Span s = FindSection(lines, section);
    if (s.begin != std::string::npos) {
        for (size_t i = s.begin + 1; i < s.end; ++i) {
            Line l = Parse(lines[i]);
            if (l.kind == Line::Key && !l.name.empty()) strings.Add(l.name);
        }
    }
    strings.EndUpdate();
}

void TIniFile::ReadSections(TStrings& strings) const {
    strings.BeginUpdate();
    strings.Clear();
    for (const auto& text : Load()) {
        Line l = Parse(text);
        if (l.kind == Line::Section && !l.name.empty()) strings.Add(l.name);
    }
    strings.EndUpdate();
}

void TIniFile::ReadSectionValues(const std::string& section, TStrings& strings) const {
    TStringList keys;
    ReadSection(section, keys);
    strings.BeginUpdate();
    strings.Clear();
    for (int i = 0; i < keys.Count(); ++i)
        strings.Add(keys[i] + "=" + ReadString(section, keys[i], ""));
    strings.EndUpdate();
}

void TIniFile::EraseSection(const std::string& section) {
    std::vector<std::string> lines = Load();
    Span s = FindSection(lines, section);
    // Removes everything from the header up to the next header, including blank and comment lines
    // just before that next section.
    if (s.begin == std::string::npos) return;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s.begin),
                lines.begin() + static_cast<std::ptrdiff_t>(s.end));
    Save(lines);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    std::vector<std::string> lines = Load();
    size_t k = FindKey(lines, FindSection(lines, section), ident);
    if (k == std::string::npos) return;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
    Save(lines);
}

bool TIniFile::SectionExists(const std::string& section) const {
    TStringList keys;
    ReadSection(section, keys);
    // A section with a header but no keys counts as absent.
    return keys.Count() > 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
    TStringList keys;
    ReadSection(section, keys);
    // The name is trimmed and cut at its first NUL first, the same way WriteString and FindKey
    // treat it.
    return keys.IndexOf(TrimBlanks(UpToNul(ident))) >= 0;
}
