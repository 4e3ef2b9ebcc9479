#include "core/model/DistortionTypeTable.h"
#include "core/model/FactoryPresetTable.h"
#include "core/model/PluginIdentity.h"
#include "editor/prefs/ManualAddress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string readManual()
{
    // If the file is missing, the stream fails and the result is empty, which the test reports.
    std::ifstream in(KVX7_BUNDLE_PATH "/Contents/Resources/manual.html", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Encodes the five characters that HTML escapes, so that expected text matches the page. For
// example, "A & B" becomes "A &amp; B".
std::string escaped(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#x27;"; break;
        default: out += *c;
        }
    }
    return out;
}

std::string cells(const std::vector<std::string>& texts)
{
    // No whitespace is placed between tags, so a row matches only if the page writes it in exactly
    // this compact form.
    std::string row = "<tr>";
    for (const std::string& text : texts) row += "<td>" + text + "</td>";
    return row + "</tr>";
}

// The body rows of the table with this id, one string per <tr>.
std::vector<std::string> tableRows(const std::string& page, const std::string& id)
{
    std::vector<std::string> rows;
    // Only this exact opening tag, with no other attributes, is found.
    const size_t table = page.find("<table id=\"" + id + "\">");
    if (table == std::string::npos) return rows;
    const size_t body = page.find("<tbody>", table);
    const size_t end = page.find("</tbody>", body);
    if (body == std::string::npos || end == std::string::npos) return rows;
    size_t at = body;
    // The search starts at <tbody>, which skips header rows. When no <tr> is left, find returns
    // npos, which is never below end, so the loop stops. The substring at 750 includes "</tr>"
    // through close + 5.
    while ((at = page.find("<tr>", at)) < end) {
        const size_t close = page.find("</tr>", at);
        rows.push_back(page.substr(at, close + 5 - at));
        at = close;
    }
    return rows;
}

// The shipped manual lists exactly the plug-in's distortion types and factory
// presets, so editing either table without the manual fails here.
TEST(Manual, TablesMatchThePlugIn)
{
    const std::string page = readManual();
    ASSERT_FALSE(page.empty()) << "manual.html missing from the bundle";

    std::vector<std::string> types;
    for (int32_t i = 0; i < Larkvane::kDistortionTypeCount; ++i) {
        const Larkvane::DistortionTypeInfo& info = Larkvane::DistortionTypeTable[i];
        types.push_back(
            cells({std::to_string(i), escaped(info.name), escaped(info.family), escaped(info.description)}));
    }
    EXPECT_EQ(tableRows(page, "distortion-type-table"), types);

    std::vector<std::string> presets;
    for (const Larkvane::FactoryPreset& preset : Larkvane::FactoryPresetTable)
        presets.push_back(cells({escaped(preset.category), escaped(preset.name)}));
    EXPECT_EQ(tableRows(page, "factory-preset-table"), presets);

    for (const char* size : {"75&nbsp;%", "200&nbsp;%", "KVX7.conf", "SizePercent", "userpresetpath"})
        EXPECT_NE(page.find(size), std::string::npos) << size;
    // The version line is filled in from the project's version.
    const std::string version = std::string("Version ") + Larkvane::PluginIdentity::kVersionText + ".";
    EXPECT_NE(page.find(version), std::string::npos) << version;
    // Any '@' anywhere on the page counts as a placeholder left unfilled.
    EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder left unfilled";
}

// The address the ABOUT page opens from the plug-in's module names the shipped file.
TEST(Manual, AddressFromTheModuleNamesTheShippedFile)
{
    const std::filesystem::path manual = Larkvane::manualPathForModule(KVX7_MODULE_PATH);
    EXPECT_TRUE(std::filesystem::is_regular_file(manual)) << manual;
    // rfind with position 0 tests only for the prefix.
    EXPECT_EQ(Larkvane::fileAddress(manual).rfind("file:///", 0), 0u);
}

} // namespace
