// The preset catalog, arrow steps, the menu built from a catalog and the
// scan hand-over, all without views.
#include "editor/presets/PresetCatalog.h"

#include <gtest/gtest.h>

#include "core/model/FactoryPresetTable.h"
#include "editor/presets/PresetMenuModel.h"
#include "editor/presets/PresetScanner.h"

using namespace MultiBand;
using Kind = PresetMenuNode::Kind;

namespace {

const char* const kRow11 = "KVX7-PRESETS/03 Bass/16 Bass Feedback Beast.vstpreset";

// The scan result's catalog is dereferenced and returned by value, so each test works on its own
// copy of the built-in catalog.
PresetCatalog builtIn() { return *makeBuiltInScanResult()->catalog; }

// Builds a catalog from (category, name) pairs, in the given order, so entry i becomes tag i in
// the menu tests. Each path is "x/" plus the name, passed through normalPresetPath.
PresetCatalog catalogOf(std::initializer_list<std::pair<const char*, const char*>> categoryAndName)
{
    PresetCatalog catalog;
    for (const auto& [category, name] : categoryAndName)
        catalog.entries.push_back({normalPresetPath(std::string("x/") + name), category, name});
    return catalog;
}

} // namespace

TEST(PresetCatalog, BuiltInCatalogHoldsTheFactoryRowsInOrder)
{
    const auto result = makeBuiltInScanResult();
    ASSERT_TRUE(result->catalog);
    // The factory table holds 32 rows, and size() and entryCount must agree. The generation is 0
    // and no flag is set, because no scan was ever requested.
    EXPECT_EQ(result->catalog->size(), 32);
    EXPECT_EQ(result->entryCount, 32u);
    EXPECT_EQ(result->generation, 0u);
    EXPECT_FALSE(result->scanning || result->scanningUser || result->limitReached || result->failed);
    for (int32_t i = 0; i < 32; ++i) {
        const PresetEntry& e = result->catalog->entries[i];
        EXPECT_EQ(e.category, Larkvane::FactoryPresetTable[i].category);
        EXPECT_EQ(e.name, Larkvane::FactoryPresetTable[i].name);
        EXPECT_EQ(e.path.native(), Larkvane::FactoryPresetTable[i].relativePath);
        EXPECT_EQ(e.factoryRow, i);
        // Looking up each row's own relative path must return that row's index, which ties lookup
        // to catalog order.
        EXPECT_EQ(result->catalog->findPresetIndex(Larkvane::FactoryPresetTable[i].relativePath), i);
    }
}

// Every spelling of row 11 must find 11, including backslashes, other letter case, "." segments, a
// "04 Guitar/.." detour and a doubled slash. An empty query, an absolute path, a missing
// extension, trailing extra bytes, invalid segment bytes or an embedded NUL (the 56-byte string)
// must give -1.
TEST(PresetCatalog, FindPresetIndexNormalisesTheQuery)
{
    const PresetCatalog catalog = builtIn();
    struct Case {
        std::string query;
        int32_t expected;
    } cases[] = {
        {kRow11, 11},
        {"KVX7-PRESETS\\03 Bass\\16 Bass Feedback Beast.vstpreset", 11},
        {"kvx7-presets/03 BASS/16 bass feedback beast.VSTPRESET", 11},
        {"KVX7-PRESETS/./03 Bass/16 Bass Feedback Beast.vstpreset", 11},
        {"./KVX7-PRESETS/03 Bass/16 Bass Feedback Beast.vstpreset", 11},
        {"KVX7-PRESETS/04 Guitar/../03 Bass/16 Bass Feedback Beast.vstpreset", 11},
        {"KVX7-PRESETS//03 Bass/16 Bass Feedback Beast.vstpreset", 11},
        {"KVX7-PRESETS/01 Drums Bus/01 Concrete Punch.vstpreset", 0},
        {"", -1},
        {"/home/me/My Bass.vstpreset", -1},
        {"KVX7-PRESETS/03 Bass/16 Bass Feedback Beast", -1},
        {"KVX7-PRESETS/03 Bass/16 Bass Feedback Beast.vstpreset\xff", -1},
        {"KVX7-PRESETS/03 Bass/\xc0\xae\xc0\xae/x.vstpreset", -1},
        {std::string("KVX7-PRESETS/03 Bass/16 Bass Feedback Beast.vstpreset\0x", 56), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(catalog.findPresetIndex(c.query), c.expected) << c.query;
    // An empty catalog finds nothing, even for a path the built-in catalog holds.
    EXPECT_EQ(PresetCatalog().findPresetIndex(kRow11), -1);
}

// Steps wrap: 31 + 1 gives 0 and 0 - 1 gives 31. An index outside the catalog (-1 or 32) starts at
// 0 going forward and at size - 1 going back. A one-entry catalog stays at 0, and an empty one
// gives -1.
TEST(PresetCatalog, StepsWrapAroundAndStartAtAnEndFromAnUnknownPreset)
{
    struct Case {
        int32_t current, size, direction, expected;
    } cases[] = {
        {11, 32, +1, 12}, {11, 32, -1, 10}, {31, 32, +1, 0}, {0, 32, -1, 31},
        {-1, 32, +1, 0},  {-1, 32, -1, 31}, {32, 32, +1, 0}, {0, 1, +1, 0},
        {0, 1, -1, 0},    {-1, 0, +1, -1},  {0, 0, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepPresetIndex(c.current, c.size, c.direction), c.expected)
            << c.current << " of " << c.size << " by " << c.direction;
}

TEST(PresetMenu, BuiltInMenuHasEightCategoriesOfFourWithTheCurrentOneChecked)
{
    const PresetCatalog catalog = builtIn();
    // Here the third argument is false, and the menu holds Load, Save As, a separator, then one
    // submenu per category, with no User presets submenu.
    const std::vector<PresetMenuNode> menu = buildPresetMenu(catalog, 11, false);
    ASSERT_EQ(menu.size(), 3u + 8u);
    EXPECT_EQ(menu[0].title, "Load");
    EXPECT_EQ(menu[0].tag, Larkvane::kMenuItemLoad);
    EXPECT_EQ(menu[1].title, "Save As");
    EXPECT_EQ(menu[1].tag, Larkvane::kMenuItemSaveAs);
    EXPECT_EQ(menu[2].kind, Kind::kSeparator);
    // nextTag walks the factory rows in order: each item's tag is its catalog index. Categories
    // come in blocks of four rows, so submenu s takes its title from row s * 4.
    int32_t nextTag = 0, checked = 0;
    for (size_t s = 0; s < 8; ++s) {
        const PresetMenuNode& sub = menu[3 + s];
        ASSERT_EQ(sub.kind, Kind::kSubmenu);
        EXPECT_EQ(sub.title, Larkvane::FactoryPresetTable[s * 4].category);
        ASSERT_EQ(sub.children.size(), 4u);
        for (const PresetMenuNode& item : sub.children) {
            EXPECT_EQ(item.kind, Kind::kItem);
            EXPECT_TRUE(item.enabled);
            EXPECT_EQ(item.title, Larkvane::FactoryPresetTable[nextTag].name);
            EXPECT_EQ(item.tag, nextTag);
            EXPECT_EQ(item.checked, nextTag == 11);
            checked += item.checked;
            ++nextTag;
        }
    }
    // Exactly one item, the one for row 11, may be checked.
    EXPECT_EQ(checked, 1);

    // No current preset in the catalog: nothing is checked.
    for (const PresetMenuNode& sub : buildPresetMenu(catalog, -1, false))
        for (const PresetMenuNode& item : sub.children) EXPECT_FALSE(item.checked);
}

TEST(PresetMenu, CategoriesNestAndEmptySegmentsAreSkipped)
{
    // Categories split on '/' and drop empty segments, so "A//B" joins "A/B" and "/C/" is just C.
    // Entries with "" or "/" as category land at the top level.
    const PresetCatalog catalog = catalogOf({
        {"A/B", "in B"},
        {"A", "in A"},
        {"", "top"},
        {"A//B", "also in B"},
        {"/C/", "in C"},
        {"/", "top too"},
    });
    const std::vector<PresetMenuNode> menu = buildPresetMenu(catalog, -1, true);
    // Expected top level: Load, Save As, separator, User presets, A, "top" (tag 2), C, "top too"
    // (tag 5). Submenus and items keep the order in which they first appear in the catalog.
    ASSERT_EQ(menu.size(), 3u + 5u);
    const PresetMenuNode& user = menu[3];
    EXPECT_EQ(user.title, "User presets");
    // With no user entries, the User presets submenu holds one disabled "(Empty)" item.
    ASSERT_EQ(user.children.size(), 1u);
    EXPECT_EQ(user.children[0].title, "(Empty)");
    EXPECT_FALSE(user.children[0].enabled);

    const PresetMenuNode& a = menu[4];
    ASSERT_EQ(a.kind, Kind::kSubmenu);
    EXPECT_EQ(a.title, "A");
    ASSERT_EQ(a.children.size(), 2u);
    // B comes before "in A" inside A because entry 0 created B before entry 1 was added. B then
    // collects tags 0 and 3.
    const PresetMenuNode& b = a.children[0];
    EXPECT_EQ(b.title, "B");
    ASSERT_EQ(b.children.size(), 2u);
    EXPECT_EQ(b.children[0].tag, 0);
    EXPECT_EQ(b.children[1].tag, 3);
    EXPECT_EQ(a.children[1].title, "in A");
    EXPECT_EQ(a.children[1].tag, 1);

    EXPECT_EQ(menu[5].kind, Kind::kItem);
    EXPECT_EQ(menu[5].tag, 2);
    EXPECT_EQ(menu[6].title, "C");
    ASSERT_EQ(menu[6].children.size(), 1u);
    EXPECT_EQ(menu[6].children[0].tag, 4);
    EXPECT_EQ(menu[7].kind, Kind::kItem);
    EXPECT_EQ(menu[7].tag, 5);
}

// Without a state, requestScan returns 0 and counts nothing, and there is no latest result and
// nothing to adopt. stop can still be called.
TEST(PresetScanner, WithoutScanStateEverythingIsInert)
{
    PresetScanner scanner;
    EXPECT_EQ(scanner.requestScan(), 0u);
    EXPECT_EQ(scanner.requestCounter, 0u);
    EXPECT_FALSE(scanner.latestResult());
    scanner.stop();
    EXPECT_FALSE(resultToAdopt(scanner, 0, nullptr));
}

TEST(PresetScanner, OnlyTheRequestedGenerationIsAdoptedAndOnlyOnce)
{
    PresetScanner scanner;
    auto state = std::make_shared<PresetScanState>();
    scanner.state = state;

    // A result already published under a generation nobody requested (7) must not be adopted.
    auto foreign = std::make_shared<PresetScanResult>();
    foreign->generation = 7;
    std::atomic_store(&state->publishedResult, foreign);
    EXPECT_FALSE(resultToAdopt(scanner, 0, nullptr));

    // requestScan returns the new generation 1 and stores it in the shared state. It publishes a
    // new result object for it instead of changing the one already there.
    const uint64_t generation = scanner.requestScan();
    EXPECT_EQ(generation, 1u);
    EXPECT_EQ(state->requestedGeneration.load(), 1u);
    const auto published = scanner.latestResult();
    ASSERT_TRUE(published);
    EXPECT_NE(published, foreign);
    EXPECT_EQ(foreign->generation, 7u) << "a published result is never changed";
    EXPECT_EQ(published->generation, 1u);
    EXPECT_FALSE(published->scanning);

    // resultToAdopt returns the published result only for the requested generation. It also
    // returns it only when that result differs from the one passed as already adopted. Generation
    // 2 was never requested.
    EXPECT_FALSE(resultToAdopt(scanner, 2, nullptr));
    const auto adopted = resultToAdopt(scanner, generation, nullptr);
    EXPECT_EQ(adopted, published);
    EXPECT_FALSE(resultToAdopt(scanner, generation, adopted));

    // stop drops the state, sets cancelRequested and raises requestedGeneration to 2, so
    // generation 1 is no longer the requested one. Afterwards requestScan returns 0 again.
    scanner.stop();
    EXPECT_FALSE(scanner.state);
    EXPECT_EQ(state->cancelRequested.load(), 1);
    EXPECT_EQ(state->requestedGeneration.load(), 2u);
    EXPECT_FALSE(scanner.latestResult());
    EXPECT_EQ(scanner.requestScan(), 0u);
}

// While scanning, the text says User or Factory according to scanningUser, whatever the other
// flags are. Otherwise a reached limit wins over failure. A finished result with no flags gives an
// empty string.
TEST(PresetScanner, StatusTextFollowsTheResult)
{
    struct Case {
        bool scanning, user, limit, failed;
        const char* expected;
    } cases[] = {
        {true, true, false, false, "Scanning User: 12"},
        {true, false, true, true, "Scanning Factory: 12"},
        {false, false, true, true, "Scan limit reached: 12"},
        {false, true, false, true, "Preset scan failed"},
        {false, true, false, false, ""},
    };
    for (const Case& c : cases) {
        PresetScanResult r;
        r.entryCount = 12;
        r.scanning = c.scanning;
        r.scanningUser = c.user;
        r.limitReached = c.limit;
        r.failed = c.failed;
        EXPECT_EQ(presetScanStatusText(r), c.expected);
    }
}
