// SaveToRegistry: the user's highlighting and key settings under RegistryKey
// (HKEY_CURRENT_USER). Builds without a registry raise the disabled error's sibling.
#include "synparse/SynParse.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Throws on every platform when RegistryKey is empty or UseRegistry is off. Otherwise, on Windows,
// it opens or creates RegistryKey under the current user with write access and stores two values
// whose names carry the language name.
void DOruvizOzevIzavov::SaveToRegistry() {
    if (RegistryKey.empty() || !UseRegistry) throw TCodeMemoException("Registry interface disabled in: " + Name());
#ifdef _WIN32
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, RegistryKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) throw TCodeMemoException("Failed to create registry key " + RegistryKey);
    const std::string text = HighlightingValue();
    const std::string keys = KeyAssignmentsValue();
    // The highlighting text goes in as REG_SZ, and its size counts the terminating null, hence
    // size() + 1.
    rc = RegSetValueExA(key, HighlightingValueName().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD(text.size() + 1));
    // The key blob holds raw bytes, zeros included, so it is written as REG_BINARY with its exact
    // length. It is only attempted when the first write succeeded.
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExA(key, KeyAssignmentsValueName().c_str(), 0, REG_BINARY,
                            reinterpret_cast<const BYTE*>(keys.data()), DWORD(keys.size()));
    // The key is closed before rc is checked, so the handle is released even when a write failed.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) throw TCodeMemoException("Failed to write registry value in " + RegistryKey);
#else
    throw TCodeMemoException("Registry interface not available in: " + Name());
#endif
}
