// The classes root of the registry, read-only.
#include <windows.h>

#include "client/vxRegFileTypes.h"

namespace {

// Reads the classes root through the ANSI registry calls.
class TWin32ClassesRegistry : public TClassesRegistry {
public:
    bool RootSubKeys(std::vector<std::string>& names) override {
        names.clear();
        char name[512];
        for (DWORD i = 0;; ++i) {
            // len is reset each pass because the call overwrites it with the name's length; a name
            // too long for the buffer is skipped, and only reaching the end of the list counts as
            // success.
            DWORD len = sizeof name;
            LONG rc = RegEnumKeyExA(HKEY_CLASSES_ROOT, i, name, &len, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_MORE_DATA) continue;
            if (rc != ERROR_SUCCESS) return rc == ERROR_NO_MORE_ITEMS;
            names.emplace_back(name, len);
        }
    }

    bool DefaultValue(const std::string& key, std::string& value) override {
        HKEY k;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
        DWORD type = 0, size = 0;
        bool ok = RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                  (type == REG_SZ || type == REG_EXPAND_SZ);
        if (ok) {
            // The size query comes first and only string types are read; the extra byte gives a
            // terminator when the stored data has none, and the value stops at the first NUL.
            std::string buf(size + 1, '\0');
            DWORD got = size;
            ok = RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
                 ERROR_SUCCESS;
            if (ok) value.assign(buf.c_str());
        }
        RegCloseKey(k);
        return ok;
    }
};

}  // namespace

std::unique_ptr<TClassesRegistry> CreateClassesRegistry() {
    return std::make_unique<TWin32ClassesRegistry>();
}

// The Windows constructor reads the real classes root.
TvxRegFileTypes::TvxRegFileTypes(TComponent* owner) : TvxRegFileTypes(owner, CreateClassesRegistry()) {
}
