// TvxRegFileTypes: file extensions and their descriptions, read once from the
// classes root of the registry.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "rtl/Component.h"
#include "rtl/StringList.h"

// What the table reads from the classes root (HKEY_CLASSES_ROOT on Windows).
class TClassesRegistry {
public:
    virtual ~TClassesRegistry() = default;
    // Names of the root's sub-keys; false when the root cannot be opened.
    virtual bool RootSubKeys(std::vector<std::string>& names) = 0;
    // The default (unnamed) value of a key under the root; false when the key or
    // its default value is missing.
    virtual bool DefaultValue(const std::string& key, std::string& value) = 0;
};

#ifdef _WIN32
// The registry's own classes root (read-only access).
std::unique_ptr<TClassesRegistry> CreateClassesRegistry();
#endif

class TvxRegFileTypes : public TComponent {
public:
#ifdef _WIN32
    explicit TvxRegFileTypes(TComponent* owner);
#endif
    TvxRegFileTypes(TComponent* owner, std::unique_ptr<TClassesRegistry> registry);
    ~TvxRegFileTypes() override;

    // Rows "ext|description", ext without its dot and at most three characters.
    TStringList& Items() {
        return items_;
    }
    const TStringList& Items() const {
        return items_;
    }

    void LoadFileTypes();
    // ext as ExtractFileExt gives it (with its dot): "Unknown" for "" and "."; the
    // description of its first three letters; else ext + " File".
    std::string GetFileType(const std::string& ext) const;

    const char* ClassName() const override {
        return "TvxRegFileTypes";
    }

private:
    TStringList items_;
    std::unique_ptr<TClassesRegistry> registry_;
};
