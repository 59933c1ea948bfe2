// Input rules of the server program's dialogs, apart from their windows.
#pragma once
#include <string>

// The error the user dialog shows for its fields, checked in this order (user ID,
// password when enforced, start directory, then the commas the stored record
// cannot hold); the empty text when the entry may be stored.
std::string UserEntryError(const std::string& userID, const std::string& password, const std::string& startDir,
                           bool enforcePassword);

// The listening port typed into the port dialog: true with the number for a
// port from 1 to 65535 (blanks around it ignored).
bool ParseListenPort(const std::string& text, int& port);

// The question asked before a user is deleted.
std::string DeleteUserQuestion(const std::string& userID);
