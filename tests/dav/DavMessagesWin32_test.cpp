// On Windows the database's progress steps run the application's message loop, so a
// window's handler can run in the middle of a load, a listing, a pack or a save; the
// store refuses to be re-entered from there and is usable again afterwards.
#include <windows.h>

#include "DavTestUtil.h"
#include "forms/Application.h"

using namespace davtest;

namespace {

class DavMessagesTest : public DavFolderTest {};

constexpr UINT kPoke = WM_APP + 0x2D1;

}  // namespace

TEST_F(DavMessagesTest, HandlersRunDuringLongOperationsAndCannotReenter) {
    ASSERT_TRUE(DavProcessMessagesHook) << "the Windows build pumps messages without being told";
    const std::string name = Path("pump.DAV");
    {
        TDavStore s;
        s.SetFileName(name);
        for (int i = 0; i < 30; ++i) {
            TMemoryStream m;
            Set(m, "v");
            s.StoreItem(m, "key" + std::to_string(100 + i));
        }
    }
    TDavStore s;
    int handled = 0, refused = 0;
    const int hook = Application->HookMainWindow([&](TMessage& m) {
        if (m.Msg != kPoke) return false;
        ++handled;
        try {
            TStringList keys;
            s.ListKeys(keys);
        } catch (const EDavError& e) {
            if (e.Message == "The database is busy with another operation") ++refused;
        }
        return true;
    });
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    TStringList keys;
    const std::vector<Step> steps = {
        {"load", [&] { s.SetFileName(name); }},
        {"list keys", [&] { s.ListKeys(keys); }},
        {"pack", [&] { s.PackData(); }},
        {"save", [&] { s.SetFileName(""); }},
    };
    for (const auto& step : steps) {
        handled = refused = 0;
        ASSERT_TRUE(PostMessageA(Application->Handle(), kPoke, 0, 0));
        step.run();
        EXPECT_EQ(handled, 1) << step.what << ": the message waited for the end";
        EXPECT_EQ(refused, 1) << step.what;
    }
    Application->UnhookMainWindow(hook);
    EXPECT_EQ(keys.Count(), 30);
    s.SetFileName(name);  // usable again afterwards, and nothing was lost
    EXPECT_EQ(s.Count(), 30);
}
