/*
 * Draws and measures text with pango over cairo, using a private fontconfig configuration that
 * loads only the fonts in the view layer's font folder. One backend, built on first use, holds the
 * font map, a measuring context and two drawing contexts (aliased and anti-aliased). It also holds
 * a cache of laid-out texts and a cache of cap heights. shutdown releases all of it; the next call
 * builds it again and reads the font folder anew.
 */
#include "FontBackend.h"

#include "../CDrawDefs.h"
#include "../ViewFramework.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>
#include <string>
#include <tuple>

namespace VSTGUI {
namespace FontBackend {

namespace {

// "Segoe UI" is drawn with Open Sans; every other family falls back to it.
const char* const kConfigXml = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>Segoe UI</string></test>
    <edit name="family" mode="assign" binding="strong"><string>Open Sans</string></edit>
  </match>
  <match target="pattern">
    <edit name="family" mode="append_last"><string>Open Sans</string></edit>
  </match>
</fontconfig>
)";

struct Backend {
    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    PangoContext* measure = nullptr;            // for widths and metrics, no surface
    PangoContext* draw[2] = {nullptr, nullptr}; // aliased, anti-aliased
    // Cap heights keyed by family, size, and the bold and italic bits.
    std::map<std::tuple<std::string, double, int32_t>, double> capHeights;
    // Layouts already built, by context, font and text: most texts an
    // editor draws are the same on every paint. Emptied when it grows past
    // kMaxLayouts (texts that change, such as readings, come and go).
    std::unordered_map<std::string, PangoLayout*> layouts;
};

constexpr size_t kMaxLayouts = 512;

Backend* gBackend = nullptr;

void configureContext(PangoContext* context, bool antialias);

Backend& backend()
{
    if (gBackend) return *gBackend;
    gBackend = new Backend();
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfigXml), FcFalse);
    const std::string folder = getFontFolder();
    // Font by font, so fontconfig never looks for a cache folder to write.
    if (DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str())) {
        std::vector<std::string> files;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            const auto dot = name.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            // Only all-lower or all-upper extensions match; a name such as "a.Ttf" is skipped.
            if (ext == ".ttf" || ext == ".otf" || ext == ".TTF" || ext == ".OTF")
                files.push_back(folder + "/" + name);
        }
        closedir(dir);
        // Sorting fixes the order fonts are added, independent of the order readdir returns them.
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    }
    FcConfigBuildFonts(config);
    gBackend->config = config;
    gBackend->fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    // The private configuration is attached only when the map is fontconfig-based.
    if (gBackend->fontMap && PANGO_IS_FC_FONT_MAP(gBackend->fontMap))
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(gBackend->fontMap), config);
    gBackend->measure = pango_font_map_create_context(gBackend->fontMap);
    configureContext(gBackend->measure, true);
    // Index 0 is aliased and 1 anti-aliased, matching drawText's choice.
    for (int aa = 0; aa < 2; ++aa) {
        gBackend->draw[aa] = pango_font_map_create_context(gBackend->fontMap);
        configureContext(gBackend->draw[aa], aa == 1);
    }
    return *gBackend;
}

void configureContext(PangoContext* context, bool antialias)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // No hinting: the same glyph shapes and advances on every machine.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // A fixed language and direction keep shaping the same whatever the system's locale.
    pango_context_set_language(context, pango_language_from_string("en"));
    pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
    // Unrounded advances: widths scale with the size and match at every zoom.
    pango_context_set_round_glyph_positions(context, FALSE);
}

PangoFontDescription* describe(const CFontDesc& font)
{
    PangoFontDescription* d = pango_font_description_new();
    // An empty name asks for "Segoe UI", which the configuration maps. A size of zero or less
    // becomes 12.
    pango_font_description_set_family(d, font.getName().empty() ? "Segoe UI" : font.getName().c_str());
    const double size = font.getSize() > 0 ? font.getSize() : 12;
    // Absolute size: the number is in user-space units rather than points.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, (font.getStyle() & kBoldFace) ? PANGO_WEIGHT_BOLD
                                                                       : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, (font.getStyle() & kItalicFace) ? PANGO_STYLE_ITALIC
                                                                        : PANGO_STYLE_NORMAL);
    return d;
}

PangoLayout* makeLayout(PangoContext* context, const CFontDesc& font, const char* text)
{
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* d = describe(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text, -1);
    if ((font.getStyle() & (kUnderlineFace | kStrikethroughFace)) != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.getStyle() & kUnderlineFace)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.getStyle() & kStrikethroughFace)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attrs);
        // The layout keeps its own reference to the list.
        pango_attr_list_unref(attrs);
    }
    return layout;
}

// Invalid UTF-8 is neither drawn nor measured.
bool validUtf8(const char* text) { return g_utf8_validate(text, -1, nullptr); }

void dropLayouts(Backend& b)
{
    for (auto& entry : b.layouts) g_object_unref(entry.second);
    b.layouts.clear();
}

// The layout of `text` in `font` for `context` (one of the backend's), built
// on first use and kept; pango lays it out again by itself when the
// context's transform has changed since.
PangoLayout* layoutFor(Backend& b, PangoContext* context, const CFontDesc& font, const char* text)
{
    std::string key;
    key.reserve(64);
    // The key packs context index, size and style as raw bytes, then the name, a NUL separator and
    // the text.
    const int which = context == b.measure ? 0 : context == b.draw[0] ? 1 : 2;
    const double size = font.getSize();
    const int32_t style = font.getStyle();
    key.append(reinterpret_cast<const char*>(&which), sizeof which);
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(reinterpret_cast<const char*>(&style), sizeof style);
    key.append(font.getName());
    key.push_back('\0');
    key.append(text);
    auto it = b.layouts.find(key);
    if (it != b.layouts.end()) return it->second;
    // At kMaxLayouts the whole cache is emptied before the new layout is added, so it never holds
    // more than kMaxLayouts.
    if (b.layouts.size() >= kMaxLayouts) dropLayouts(b);
    PangoLayout* layout = makeLayout(context, font, text);
    b.layouts.emplace(std::move(key), layout);
    return layout;
}

} // namespace

void drawText(cairo_t* cr, const CFontDesc& font, const char* text, double x, double y, bool antialias)
{
    if (!text || !*text || !validUtf8(text)) return;
    Backend& b = backend();
    PangoContext* context = b.draw[antialias ? 1 : 0];
    // This gives the context cr's transform and target, so cached layouts are laid out again when
    // these change.
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = layoutFor(b, context, font, text);
    const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    // y is the baseline but the layout is placed by its top: baseline 9.5 drawn at y 20 starts at
    // 10.5.
    cairo_move_to(cr, x, y - baseline);
    pango_cairo_show_layout(cr, layout);
}

double textWidth(const CFontDesc& font, const char* text)
{
    if (!text || !*text || !validUtf8(text)) return 0;
    Backend& b = backend();
    PangoLayout* layout = layoutFor(b, b.measure, font, text);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // The logical width is the advance of the whole text, including spaces.
    return logical.width / double(PANGO_SCALE);
}

double capHeight(const CFontDesc& font)
{
    Backend& b = backend();
    const auto key =
        std::make_tuple(font.getName(), font.getSize(), font.getStyle() & (kBoldFace | kItalicFace));
    auto it = b.capHeights.find(key);
    if (it != b.capHeights.end()) return it->second;
    // This layout is built apart from the layout cache and freed after measuring.
    PangoLayout* layout = makeLayout(b.measure, font, "H");
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    g_object_unref(layout);
    // Ink top of "H" below the layout top, subtracted from the baseline: baseline 11 and ink top
    // 2.2 give a cap height of 8.8.
    const double height = baseline - ink.y / double(PANGO_SCALE);
    b.capHeights[key] = height;
    return height;
}

void shutdown()
{
    // Does nothing when no backend exists.
    if (!gBackend) return;
    dropLayouts(*gBackend);
    for (PangoContext* context : {gBackend->measure, gBackend->draw[0], gBackend->draw[1]})
        if (context) g_object_unref(context);
    if (gBackend->fontMap) g_object_unref(gBackend->fontMap);
    // The contexts and font map are released before the configuration they were built on.
    if (gBackend->config) FcConfigDestroy(gBackend->config);
    delete gBackend;
    gBackend = nullptr;
}

} // namespace FontBackend
} // namespace VSTGUI
