/*
 * Reads and writes the .DAV container the tests check. A file is a "DAV\0" tag and a little-endian
 * 32-bit data length followed by that many data bytes, then a "QIX\0" tag and an index length
 * followed by an index that must end exactly at the end of the file. The index holds an entry
 * count, then for each entry a NUL-terminated key and the entry's offset, size and flags within
 * the data section. Cursor reads these integers and tags and returns false instead of running past
 * the end, while PutInt writes the same integers.
 */
#include "DavFileReader.h"

#include <cstring>

namespace {

// Appends v as four little-endian bytes, so 258 gives 02 01 00 00.
void PutInt(std::string& out, int32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char(uint32_t(v) >> (8 * i)));
}

struct Cursor {
    const std::string& s;
    size_t at = 0;
    // On success v is set and at advances by four; on failure both are left as they were.
    bool Int(int32_t& v) {
        if (s.size() - at < 4 || at > s.size()) return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
        v = int32_t(u);
        at += 4;
        return true;
    }
    // The compare always covers four bytes, so the NUL inside "DAV\0" is part of the match.
    bool Tag(const char* tag) {
        if (s.size() - at < 4 || std::memcmp(s.data() + at, tag, 4) != 0) return false;
        at += 4;
        return true;
    }
};

}  // namespace

bool ReadDavFile(const std::string& file, std::map<std::string, TDavFileEntry>& items, std::string& error,
                 size_t* dataLength) {
    items.clear();
    Cursor c{file};
    int32_t n, m, count;
    if (!c.Tag("DAV\0")) return error = "magic", false;
    // A "QPW\0" block straight after the magic marks a password, which this reader rejects.
    if (c.Tag("QPW\0")) return error = "password block", false;
    if (!c.Int(n) || n < 0 || file.size() - c.at < size_t(n)) return error = "data length", false;
    const std::string data = file.substr(c.at, size_t(n));
    if (dataLength) *dataLength = size_t(n);
    c.at += size_t(n);
    if (!c.Tag("QIX\0")) return error = "index tag", false;
    if (!c.Int(m) || m < 0 || file.size() - c.at != size_t(m)) return error = "index length", false;
    const std::string index = file.substr(c.at);
    Cursor ix{index};
    if (!ix.Int(count) || count < 0) return error = "entry count", false;
    for (int32_t i = 0; i < count; ++i) {
        size_t nul = index.find('\0', ix.at);
        if (nul == std::string::npos) return error = "key", false;
        std::string key = index.substr(ix.at, nul - ix.at);
        ix.at = nul + 1;
        int32_t off, size, flags;
        if (!ix.Int(off) || !ix.Int(size) || !ix.Int(flags)) return error = "entry", false;
        // The bounds are added in size_t, so two large int32 values cannot overflow before the
        // check.
        if (off < 0 || size < 0 || size_t(off) + size_t(size) > data.size()) return error = "item bounds", false;
        // When a key repeats, the entry read last replaces the earlier one.
        items[key] = {data.substr(size_t(off), size_t(size)), uint32_t(flags)};
    }
    return true;
}

bool ParseAddinFileRecord(const std::string& bytes, TAddinFileRecord& r) {
    Cursor c{bytes};
    int32_t len;
    if (!c.Int(r.ParentId) || !c.Int(len) || len < 0 || bytes.size() - c.at < size_t(len)) return false;
    r.Caption = bytes.substr(c.at, size_t(len));
    c.at += size_t(len);
    if (!c.Int(r.ScriptLength)) return false;
    r.Script.clear();
    // A positive length requires the script to fill the rest of the record exactly. A length of
    // zero or less requires the record to end right after the length field.
    if (r.ScriptLength > 0) {
        if (bytes.size() - c.at != size_t(r.ScriptLength)) return false;
        r.Script = bytes.substr(c.at);
    } else if (c.at != bytes.size()) {
        return false;
    }
    return true;
}

std::string WriteDavFile(const std::map<std::string, std::string>& items) {
    // The map hands over its items in ascending key order, and the loop below then writes them in
    // descending order.
    return WriteDavFileInOrder(std::vector<std::pair<std::string, std::string>>(items.begin(), items.end()));
}

std::string WriteDavFileInOrder(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string data, index;
    PutInt(index, int32_t(items.size()));
    // Items go out in reverse. For example, with {a, b}, b is written at offset 0 and a follows
    // it.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        index += it->first;
        index.push_back('\0');
        PutInt(index, int32_t(data.size()));
        PutInt(index, int32_t(it->second.size()));
        PutInt(index, 0);
        data += it->second;
    }
    // ReadDavFile never reads this trailing NUL, because it stops after count entries.
    index.push_back('\0');
    std::string file("DAV\0", 4);
    PutInt(file, int32_t(data.size()));
    file += data;
    file.append("QIX\0", 4);
    PutInt(file, int32_t(index.size()));
    return file + index;
}

// Produces the layout that ParseAddinFileRecord reads back.
std::string AddinFileRecord(int32_t parentId, const std::string& caption, const std::string& script) {
    std::string r;
    PutInt(r, parentId);
    PutInt(r, int32_t(caption.size()));
    r += caption;
    PutInt(r, int32_t(script.size()));
    return r + script;
}
