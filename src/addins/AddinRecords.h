// The add-in menu's records in the database: one item per menu item under the
// key "%05d" of its id (1..65535). Item bytes, integers 32-bit little-endian:
//   parent id (0 = menu bar) | caption length L | caption | script length S | script (S > 0)
// Readers check every length against the bytes there are; a record that does not
// add up is reported as unreadable and left in the file as it is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kMaxAddinId = 65535;
// Menus nest at most this deep: the system's menus and tree views are built and
// destroyed level by level, and a deeper chain in a file must not take the host
// down. Deeper records are not shown and stay in the file.
constexpr int kMaxAddinDepth = 1000;

std::string FormatAddinKey(int id);
// Five decimal digits naming an id in 1..65535; anything else is not ours.
bool ParseAddinKey(std::string_view key, int& id);

std::string EncodeAddinRecord(int parentId, std::string_view caption, std::string_view script = {});
// Parent id and caption; false when the bytes do not hold them.
bool DecodeAddinHeader(std::string_view bytes, int& parentId, std::string& caption);
// The script (empty when S <= 0); false when the header or the script does not fit.
bool DecodeAddinScript(std::string_view bytes, std::string& script);

// One loaded record, and where it goes in the menu.
struct TAddinMenuEntry {
    int Id = 0;
    int ParentId = 0;
    std::string Caption;
    int Parent = -1;  // index of the parent entry in the built menu; -1 on the menu bar
    int Depth = 1;    // 1 on the menu bar
};

// Orders records (any order) into the menu: ascending ids; each record's parent
// must be an earlier (smaller) id that is itself in the menu, or 0. Records whose
// parent is missing, and records deeper than kMaxAddinDepth levels, are dropped
// (they stay in the database); tooDeep counts the latter, orphans the former
// (with every record below them). Linear in the count.
std::vector<TAddinMenuEntry> BuildAddinMenu(std::vector<TAddinMenuEntry> records, int* tooDeep = nullptr,
                                            int* orphans = nullptr);

// The id counter: new items take the smallest id above every id the database
// holds (loaded or not) that no record uses yet. The counter starts at 1, so the
// first item of an empty menu gets id 2, as it always has. Once the counter has
// passed 65535, a new item takes the lowest free id above its parent's (a child's
// id is larger than its parent's, or the menu would not load it).
class TAddinIds {
public:
    void Reset() { last_ = 1; }
    void Saw(int id) {
        if (id > last_) last_ = id;
    }
    // 0 when no id is left above parentId; used(id) tells whether a record has that key.
    template <class Used>
    int Next(int parentId, Used used) {
        while (last_ < kMaxAddinId) {
            ++last_;
            if (!used(last_)) return last_;
        }
        for (int id = parentId + 1; id <= kMaxAddinId; ++id)
            if (!used(id)) return id;
        return 0;
    }
    int Last() const { return last_; }

private:
    int last_ = 1;
};
