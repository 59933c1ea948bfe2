/*
 * Turns menu item ids into five-digit keys and back, packs a record's parent id, caption and
 * script into length-prefixed little-endian bytes, reads them back and orders loaded records into
 * a flat menu list. Every length read is checked against the bytes left, so a short or inflated
 * record yields false instead of an overrun. Both decoders share ReadHeader, so the script decoder
 * first walks past the parent id and caption. BuildAddinMenu sorts by id, so a parent with a
 * smaller id is already placed when its children come, and each entry's Parent indexes the
 * returned vector.
 */
#include "addins/AddinRecords.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <cstdio>

std::string FormatAddinKey(int id) {
    char buf[16];
    // Pads to five digits: id 42 gives "00042"; every id up to kMaxAddinId fits.
    std::snprintf(buf, sizeof buf, "%05d", id);
    return buf;
}

bool ParseAddinKey(std::string_view key, int& id) {
    // Exactly five digits, so "0042" or "000042" are refused and each id has one key; v stays
    // below 100000, with no overflow.
    if (key.size() != 5) return false;
    int v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // 0 is refused because a parent id of 0 means the menu bar.
    if (v < 1 || v > kMaxAddinId) return false;
    id = v;
    return true;
}

namespace {

void PutInt(std::string& out, int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char(uint8_t(u >> shift)));
}

bool GetInt(std::string_view bytes, size_t& at, int32_t& v) {
    // Testing at > size first keeps size - at from wrapping.
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    at += 4;
    return true;
}

// Reads parent id and caption; at ends after the caption.
bool ReadHeader(std::string_view bytes, size_t& at, int& parentId, std::string& caption) {
    int32_t parent, len;
    if (!GetInt(bytes, at, parent) || !GetInt(bytes, at, len)) return false;
    // A negative length is refused before the cast, so it cannot turn huge.
    if (len < 0 || size_t(len) > bytes.size() - at) return false;
    parentId = parent;
    caption.assign(bytes.data() + at, size_t(len));
    at += size_t(len);
    return true;
}

}  // namespace

std::string EncodeAddinRecord(int parentId, std::string_view caption, std::string_view script) {
    std::string out;
    out.reserve(12 + caption.size() + script.size());
    PutInt(out, parentId);
    PutInt(out, int32_t(caption.size()));
    out.append(caption);
    PutInt(out, int32_t(script.size()));
    out.append(script);
    return out;
}

bool DecodeAddinHeader(std::string_view bytes, int& parentId, std::string& caption) {
    size_t at = 0;
    return ReadHeader(bytes, at, parentId, caption);
}

bool DecodeAddinScript(std::string_view bytes, std::string& script) {
    size_t at = 0;
    int parent;
    std::string caption;
    int32_t len;
    if (!ReadHeader(bytes, at, parent, caption) || !GetInt(bytes, at, len)) return false;
    // An empty script is stored as S = 0: caption "Run" gives 4 + 4 + 3 + 4 = 15 bytes.
    if (len <= 0) {
        script.clear();
        return true;
    }
    if (size_t(len) > bytes.size() - at) return false;
    script.assign(bytes.data() + at, size_t(len));
    return true;
}

std::vector<TAddinMenuEntry> BuildAddinMenu(std::vector<TAddinMenuEntry> records, int* tooDeep, int* orphans) {
    std::sort(records.begin(), records.end(),
              [](const TAddinMenuEntry& a, const TAddinMenuEntry& b) { return a.Id < b.Id; });
    std::vector<TAddinMenuEntry> menu;
    menu.reserve(records.size());
    std::unordered_map<int, int> indexOfId;
    indexOfId.reserve(records.size());
    std::unordered_set<int> deep;  // ids dropped for their depth
    if (tooDeep) *tooDeep = 0;
    if (orphans) *orphans = 0;
    for (TAddinMenuEntry& r : records) {
        if (r.ParentId == 0) {
            r.Parent = -1;
            r.Depth = 1;
        } else {
            auto it = indexOfId.find(r.ParentId);
            if (it == indexOfId.end()) {
                // Below an item that is too deep: too deep as well.
                if (deep.count(r.ParentId)) {
                    deep.insert(r.Id);
                    if (tooDeep) ++*tooDeep;
                } else if (orphans) {
                    ++*orphans;
                }
                continue;
            }
            r.Parent = it->second;
            r.Depth = menu[size_t(r.Parent)].Depth + 1;
            // Parent depth 1000 gives 1001 here, which is dropped.
            if (r.Depth > kMaxAddinDepth) {
                deep.insert(r.Id);
                if (tooDeep) ++*tooDeep;
                continue;
            }
        }
        indexOfId.emplace(r.Id, int(menu.size()));
        menu.push_back(std::move(r));
    }
    return menu;
}
