/*
 * Drives TvxRegFileTypes against an in-memory fake of the registry's classes root. It checks which
 * subkeys become "ext|description" rows, how lookups match extensions, and what an unreadable root
 * yields.
 */
#include "client/vxRegFileTypes.h"

#include <gtest/gtest.h>

#include <map>

namespace {
class FakeRegistry : public TClassesRegistry {
public:
    bool open = true;
    std::vector<std::string> keys;
    std::map<std::string, std::string> defaults;
    // Hands back the keys even when open is false, so the false return alone is what must leave
    // the table empty.
    bool RootSubKeys(std::vector<std::string>& names) override {
        names = keys;
        return open;
    }
    // An absent entry returns false, which models a key with no default value; both extension keys
    // and class keys are looked up here.
    bool DefaultValue(const std::string& key, std::string& value) override {
        auto it = defaults.find(key);
        if (it == defaults.end()) return false;
        value = it->second;
        return true;
    }
};

std::unique_ptr<FakeRegistry> Sample() {
    auto r = std::make_unique<FakeRegistry>();
    // The mix covers each case. "txtfile" and "CLSID" lack a leading dot. ".", ".nodef" and
    // ".nocls" have no default or point at a class without one. ".htm" and ".html" differ only
    // past three characters, and ".Jpeg" has mixed case and a long name.
    r->keys = {".txt", "txtfile", ".htm", ".html", ".x", ".", "CLSID", ".nodef", ".nocls", ".Jpeg"};
    r->defaults = {{".txt", "txtfile"},    {"txtfile", "Text Document"},  {".htm", "htmlfile"},
                   {".html", "otherhtml"}, {"htmlfile", "HTML Document"}, {"otherhtml", "Other"},
                   {".x", "xfile"},        {"xfile", "X File Type"},      {".nocls", "missingclass"},
                   {".Jpeg", "jpegfile"},  {"jpegfile", "JPEG Image"}};
    return r;
}
}  // namespace

TEST(RegFileTypes, LoadsExtensionRows) {
    TvxRegFileTypes t(nullptr, Sample());
    std::vector<std::string> rows;
    for (int i = 0; i < t.Items().Count(); ++i)
        rows.push_back(t.Items()[i]);
    // Rows keep registry order and the extension's case, drop the dot and keep at most three
    // characters. So ".Jpeg" lists as "Jpe", and both .htm and .html list as "htm".
    EXPECT_EQ(rows, (std::vector<std::string>{"txt|Text Document", "htm|HTML Document", "htm|Other", "x|X File Type",
                                              "Jpe|JPEG Image"}));
}

TEST(RegFileTypes, Lookup) {
    TvxRegFileTypes t(nullptr, Sample());
    // Lookup ignores case and cuts the query to three characters, so ".html" and ".jpeg" find the
    // "htm" and "Jpe" rows.
    EXPECT_EQ(t.GetFileType(".TXT"), "Text Document");
    EXPECT_EQ(t.GetFileType(".html"), "HTML Document");  // first row of "htm"
    EXPECT_EQ(t.GetFileType(".jpeg"), "JPEG Image");
    // An unlisted extension falls back to the whole query plus " File", while an empty one or a
    // bare dot gives "Unknown".
    EXPECT_EQ(t.GetFileType(".zip"), ".zip File");
    EXPECT_EQ(t.GetFileType(""), "Unknown");
    EXPECT_EQ(t.GetFileType("."), "Unknown");
    auto r = std::make_unique<FakeRegistry>();
    r->keys = {".abc"};
    r->defaults = {{".abc", "abcfile"}};
    TvxRegFileTypes missing(nullptr, std::move(r));
    // ".abcd" cuts to "abc", yet no such row exists because "abcfile" has no default, so the
    // fallback keeps the whole query.
    EXPECT_EQ(missing.GetFileType(".abcd"), ".abcd File");
}

TEST(RegFileTypes, UnopenableRootLeavesTableEmpty) {
    auto r = Sample();
    r->open = false;
    TvxRegFileTypes t(nullptr, std::move(r));
    EXPECT_EQ(t.Items().Count(), 0);
    EXPECT_EQ(t.GetFileType(".txt"), ".txt File");
}
