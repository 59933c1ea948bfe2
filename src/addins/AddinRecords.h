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
};

// Orders records (any order) into the menu: ascending ids; each record's parent
// must be an earlier (smaller) id that is itself in the menu, or 0. Records whose
// parent is missing are dropped (they stay in the database). Linear in the count.
std::vector<TAddinMenuEntry> BuildAddinMenu(std::vector<TAddinMenuEntry> records);

// The id counter: new items take the smallest id above every id the database
// holds (loaded or not) that no record uses yet. Past 65535 there is none. The
// counter starts at 1, so the first item of an empty menu gets id 2, as it
// always has.
class TAddinIds {
public:
    void Reset() { last_ = 1; }
    void Saw(int id) {
        if (id > last_) last_ = id;
    }
    // 0 when the ids are spent; used(id) tells whether a record has that key.
    template <class Used>
    int Next(Used used) {
        while (last_ < kMaxAddinId) {
            ++last_;
            if (!used(last_)) return last_;
        }
        return 0;
    }
    int Last() const { return last_; }

private:
    int last_ = 1;
};
