// An independent reader of .DAV files and add-in records, written from the file
// layout alone (no code of the database): the tests check the bytes the manager
// leaves on disk with it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct TDavFileEntry {
    std::string Bytes;
    uint32_t Flags = 0;
};

// Key -> item bytes of a .DAV file without a password; false when the file does
// not follow the layout (Error says where). dataLength, when given, receives the
// length of the data section (live items and dead bytes).
bool ReadDavFile(const std::string& fileBytes, std::map<std::string, TDavFileEntry>& items, std::string& error,
                 size_t* dataLength = nullptr);
// A .DAV file without a password holding the items (plain, index descending).
std::string WriteDavFile(const std::map<std::string, std::string>& items);
// The same with the items in the order given (ascending keys, a key may repeat).
std::string WriteDavFileInOrder(const std::vector<std::pair<std::string, std::string>>& items);

struct TAddinFileRecord {
    int32_t ParentId = 0;
    std::string Caption;
    int32_t ScriptLength = 0;
    std::string Script;
};
bool ParseAddinFileRecord(const std::string& bytes, TAddinFileRecord& r);
std::string AddinFileRecord(int32_t parentId, const std::string& caption, const std::string& script = {});
