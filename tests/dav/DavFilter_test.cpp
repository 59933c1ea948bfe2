/*
 * Table-driven cases check the plain key filter and the pattern matcher one key at a time, and a
 * further test checks the size limit of a compiled pattern. Fixture tests then walk a store of six
 * keys under a filter. SetUp fills a TDavStore on a fresh file, and a recording navigator captures
 * the button states the store pushes. The tests rely on the call order of First, Next, Prior and
 * Last to check the current key and the Bof and Eof flags.
 */
#include "dav/DavFilter.h"
#include "DavTestUtil.h"

using namespace davtest;

// Without markers, "abc" passes "abc" and "abcXabc" but not "abcd" or "xabc". A leading '<' frees
// the start of the key and a trailing '>' frees its end. Matching ignores case unless
// caseSensitive is set, so "abc>" passes "ABCD" only in the insensitive row.
TEST(DavFilter, SimpleFilterTable) {
    struct Case {
        const char* filter;
        const char* key;
        bool caseSensitive;
        bool passes;
    };
    const Case cases[] = {
        {"abc", "abc", false, true},       {"abc", "abcXabc", false, true}, {"abc", "abcd", false, false},
        {"abc", "xabc", false, false},     {"<abc", "xxabc", false, true},  {"<abc", "abcx", false, false},
        {"abc>", "abcdef", false, true},   {"abc>", "xabc", false, false},  {"<abc>", "xxabcxx", false, true},
        {"<abc>", "xxabxx", false, false}, {"<", "anything", false, true},  {"<>", "anything", false, true},
        {"abc>", "ABCD", false, true},     {"abc>", "ABCD", true, false},   {"a>c", "a>c", false, true},
        {"a>c", "a>cxx", false, true},     {"abc", "ab", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimpleFilterPasses(c.key, c.filter, c.caseSensitive), c.passes)
            << c.filter << " on " << c.key << (c.caseSensitive ? " (case-sensitive)" : "");
}

// Each feature is shown both passing and failing: the anchors '^' and '$', '.', bracket classes
// with ranges and negation, the ':' codes, and the '%' and '&' markers. Rows such as "a:", "a^b",
// "a[bc" and "a$b" pass "zzz", in line with the rule checked below that a pattern that does not
// compile lets every key pass.
TEST(DavFilter, PatternTable) {
    struct Case {
        const char* pattern;
        const char* key;
        bool caseSensitive;
        bool passes;
    };
    const Case cases[] = {
        {"^ab", "abab", false, true},     {"^ab", "bab", false, false},      {"ab$", "abab", false, true},
        {"ab$", "aba", false, false},     {"a:", "zzz", false, true},        {"a^b", "zzz", false, true},
        {"[0-9]", "key7", false, true},   {"[0-9]", "key", false, false},    {"a.c", "xabcx", false, true},
        {"a.c", "ac", false, false},      {"[xyz]q", "aaq yq", false, true}, {"[^xyz]q", "yq", false, false},
        {"[^xyz]q", "aq", false, true},   {"[_a-c]1", "_1", false, true},    {"[_a-c]1", "b1", false, true},
        {"[_a-c]1", "d1", false, false},  {"[^a-z]9", "a9", false, false},   {"[^a-z]9", "#9", false, true},
        {":d:d", "ab12", false, true},    {":d:d", "a1b2", false, false},    {":a", "123", false, false},
        {":n", "--x", false, true},       {"x: ", "x-", false, true},        {"x: ", "x ", false, false},
        {"%bar", "foo bar", false, true}, {"%bar", "foobar", false, false},  {"ba&", "foo ba!", false, true},
        {"ba&", "foo bax", false, false}, {"ba&", "ba", false, true},        {"ABC", "xabcx", false, true},
        {"ABC", "xabcx", true, false},    {"[A-C]", "b", false, true},       {"\\\\.", "a.b", false, true},
        {"\\\\.", "ab", false, false},    {"[\\\\]]", "x]", false, true},    {"a[bc", "zzz", false, true},
        {"^", "abc", false, false},       {"ab", "", false, false},          {"a$b", "zzz", false, true},
        {"\\x", "a\\x", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PatternPasses(c.key, c.pattern, c.caseSensitive), c.passes)
            << c.pattern << " on '" << c.key << "'" << (c.caseSensitive ? " (case-sensitive)" : "");
}

// The same p is compiled again and again, and valid goes from false back to true, so each
// CompilePattern call resets it.
TEST(DavFilter, PatternProgramStaysWithinItsBuffer) {
    TDavPattern p;
    CompilePattern("[" + std::string(250, 'a') + "-z]", false, p);  // a long spelled-out class still fits
    EXPECT_TRUE(p.valid);
    CompilePattern("[^\x01-\xff]", false, p);  // members below 16 cannot be written
    EXPECT_FALSE(p.valid);
    CompilePattern(std::string(255, 'q'), false, p);  // 510 bytes of literals and the stop code
    EXPECT_TRUE(p.valid);
    // 255 literals at two bytes each plus one stop byte give 511.
    EXPECT_EQ(p.length, 511);
    // Two printable-range classes followed by 200 single-character wildcards still fit.
    CompilePattern("[ -~][ -~]" + std::string(200, '.'), false, p);
    EXPECT_TRUE(p.valid);
    std::string mixed;
    for (int i = 0; i < 6; ++i)
        mixed += "[_ -~]";  // six spelled-out classes overflow the program
    CompilePattern(mixed, false, p);
    EXPECT_FALSE(p.valid);
    EXPECT_TRUE(PatternPasses("", mixed, false));  // and an invalid pattern lets every key pass
}

namespace {

// The fixture is a store on the file "nav" holding six items, each stored under its own key with
// Set. The keys go in unsorted, and the tests below rely on the store keeping them in sorted
// order.
class DavNavigateTest : public DavFolderTest {
protected:
    void SetUp() override {
        DavFolderTest::SetUp();
        s_.SetFileName(Path("nav"));
        for (const char* k : {"apple", "apricot", "banana", "blueberry", "cherry", "avocado"}) {
            TMemoryStream m;
            Set(m, k);
            s_.StoreItem(m, k);
        }
    }
    TDavStore s_;
};

// This navigator stub keeps the last button states the store pushed, so tests can compare them as
// one value.
class TRecordingNavigator : public TDavNavigator {
public:
    void EnableButtons(const TDavButtonStates& b) override { last = b; }
    TDavButtonStates last{};
};

}  // namespace

TEST_F(DavNavigateTest, NavigationHonoursTheFilter) {
    // Sorted: apple apricot avocado banana blueberry cherry.
    s_.SetFilter("b>");
    TStringList keys;
    s_.ListKeys(keys);
    EXPECT_EQ(keys.Count(), 2);
    // First lands on the first passing key and sets Bof at once.
    s_.First();
    EXPECT_EQ(s_.CurrentKey(), "banana");
    EXPECT_TRUE(s_.Bof());
    s_.Next();
    EXPECT_EQ(s_.CurrentKey(), "blueberry");
    s_.Next();  // no passing key after it: at-last, position kept
    EXPECT_EQ(s_.CurrentKey(), "blueberry");
    EXPECT_TRUE(s_.Eof());
    s_.Prior();
    EXPECT_EQ(s_.CurrentKey(), "banana");
    EXPECT_FALSE(s_.Bof());  // without AggressiveUpdate the flag waits for the next Prior
    s_.Prior();
    EXPECT_TRUE(s_.Bof());
    EXPECT_EQ(s_.CurrentKey(), "banana");
    // With AggressiveUpdate the store looks ahead, so a single Prior from blueberry to banana
    // already sets Bof.
    s_.AggressiveUpdate = true;
    s_.Last();
    EXPECT_EQ(s_.CurrentKey(), "blueberry");
    s_.Prior();
    EXPECT_TRUE(s_.Bof());  // found by scanning
    s_.SetUseGrepMatch(true);
    s_.SetFilter("^a.*");  // '*' is a literal: nothing passes
    // With grep matching on and no key passing, First throws EDavOutOfBounds.
    EXPECT_THROW(s_.First(), EDavOutOfBounds);
    int warned = 0;
    // Once WarnOutOfBounds is set, Last calls it a single time and does not throw.
    s_.WarnOutOfBounds = [&](TObject*) { ++warned; };
    s_.Last();
    EXPECT_EQ(warned, 1);
    s_.SetFilter("^a[pv]");
    // ListKeys refills keys with the passing keys in sorted order, each followed by CR LF.
    s_.ListKeys(keys);
    EXPECT_EQ(keys.Text(), "apple\r\napricot\r\navocado\r\n");
}

TEST_F(DavNavigateTest, UnfilteredFlagsAndNavigatorButtons) {
    TRecordingNavigator nav;
    s_.SetNavigator(&nav);
    s_.First();
    EXPECT_TRUE(s_.Bof());
    EXPECT_FALSE(s_.Eof());
    // First pushes the states without an explicit refresh, and Edit pushes a different set.
    EXPECT_EQ(nav.last, (TDavButtonStates{false, false, true, true, true, true, true, false, false, true}));
    s_.Last();
    EXPECT_TRUE(s_.Eof());
    s_.Edit();
    EXPECT_EQ(nav.last, (TDavButtonStates{true, true, false, false, true, true, false, true, true, true}));
    s_.Post();
    s_.Prior();
    // Last is index 5 of the six keys, so Prior after Post lands on 4 with neither flag set.
    EXPECT_EQ(s_.CurrentIndex(), 4);
    EXPECT_FALSE(s_.Bof() || s_.Eof());
    // Closing the file and refreshing pushes the all-false default states.
    s_.SetFileName("");
    s_.RefreshState();
    EXPECT_EQ(nav.last, TDavButtonStates{});
}

TEST_F(DavNavigateTest, FreedNavigatorIsUnlinked) {
    auto* nav = new TRecordingNavigator;
    s_.SetNavigator(nav);
    // Deleting the navigator unlinks it from the store, so Navigator reads null.
    delete nav;
    EXPECT_EQ(s_.Navigator(), nullptr);
    s_.Next();  // no navigator to update any more
}
