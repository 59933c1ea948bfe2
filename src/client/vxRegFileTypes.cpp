/*
 * Builds a table of extension rows from the classes root at construction and answers lookups by a
 * linear scan, the first match winning.
 */
#include "client/vxRegFileTypes.h"

#include "rtl/Strings.h"
#include "rtl/UpdateScope.h"

TvxRegFileTypes::TvxRegFileTypes(TComponent* owner, std::unique_ptr<TClassesRegistry> registry)
    : TComponent(owner), registry_(std::move(registry)) {
    LoadFileTypes();
}

TvxRegFileTypes::~TvxRegFileTypes() = default;

void TvxRegFileTypes::LoadFileTypes() {
    // The table is cleared first, so a failed read leaves it empty.
    items_.Clear();
    std::vector<std::string> names;
    if (!registry_ || !registry_->RootSubKeys(names)) return;
    TUpdateScope update(items_);
    for (const std::string& name : names) {
        if (name.size() < 2 || name[0] != '.') continue;
        std::string className, description;
        if (!registry_->DefaultValue(name, className)) continue;
        if (className.empty() || !registry_->DefaultValue(className, description)) continue;
        // An extension key names a class whose default value is the description; ".html" is stored
        // as "htm", so longer extensions share rows.
        items_.Add(name.substr(1, 3) + "|" + description);
    }
}

std::string TvxRegFileTypes::GetFileType(const std::string& ext) const {
    if (ext.empty() || ext == ".") return "Unknown";
    std::string key = ext[0] == '.' ? ext.substr(1) : ext;
    key = key.substr(0, 3);
    for (int i = 0; i < items_.Count(); ++i) {
        std::string row = items_.Get(i);
        size_t bar = row.find('|');
        if (bar != std::string::npos && SameText(std::string_view(row).substr(0, bar), key)) return row.substr(bar + 1);
    }
    // Example: ".xyz" with no row gives ".xyz File"; ".jpeg" matches a "jpe" row.
    return ext + " File";
}
