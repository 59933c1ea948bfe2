// Input rules of the server program's dialogs, apart from their windows.
#pragma once
#include <string>

// The error the user dialog shows for its fields, checked in this order (user ID,
// the characters the settings file cannot hold in a user ID, password when
// enforced, start directory, then the commas the stored record cannot hold); the
// empty text when the entry may be stored.
std::string UserEntryError(const std::string& userID, const std::string& password, const std::string& startDir,
                           bool enforcePassword);
// The error for a start directory that logins could not use (not a Windows path,
// no such folder), checked after UserEntryError; the empty text when usable.
std::string StartDirEntryError(const std::string& startDir);

// The listening port typed into the port dialog: true with the number for a
// port from 1 to 65535 (blanks around it ignored).
bool ParseListenPort(const std::string& text, int& port);
// What the port dialog says when ParseListenPort refuses the text.
extern const char* const ListenPortError;
// The question asked before an added or renamed user replaces one of the same ID.
std::string ReplaceUserQuestion(const std::string& userID);

// The question asked before a user is deleted.
std::string DeleteUserQuestion(const std::string& userID);
