/*
 * Shows a COptionMenu as a frame-sized modal view holding a stack of panels: the root menu first
 * in `open`, then each open submenu. layout() computes a panel's item rectangles in columns, and
 * placeRoot and placeSubmenu move the panel into the frame. find() maps a point to the topmost
 * panel and item. Pointer moves update hover and open or close submenus, while presses and keys
 * choose or cancel through the root menu's overlayChose and overlayCancelled. draw() repaints
 * every panel of the stack.
 */
#include "OptionMenuOverlay.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CGraphicsPath.h"
#include "platform/TextBackend.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

namespace {
constexpr CCoord kCheckColumn = 20;
constexpr CCoord kArrowColumn = 18;

CColor dimmed(CColor c)
{
    // Halves the opacity; for example, alpha 255 becomes 127.
    c.alpha = static_cast<uint8_t>(c.alpha / 2);
    return c;
}

CColor lighter(const CColor& c)
{
    // Adds 40 to each channel, capped at 255: 28 becomes 68 and 250 becomes 255. The result is
    // opaque.
    auto up = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, v + 40)); };
    return CColor(up(c.red), up(c.green), up(c.blue), 255);
}
} // namespace

OptionMenuOverlay::OptionMenuOverlay(COptionMenu& menu, const CRect& frameSize)
    : CView(CRect(0, 0, frameSize.getWidth(), frameSize.getHeight())), root(&menu)
{
    setTransparency(true);
    CPoint topLeft = menu.getViewSize().getTopLeft();
    // The menu control's position is converted to frame coordinates, the coordinates all panels
    // use.
    menu.localToFrame(topLeft);
    rootAnchor = CRect(topLeft, menu.getViewSize().getSize());
    // The root panel is made at least as wide as the menu control.
    Panel panel = layout(menu, rootAnchor.getWidth());
    placeRoot(panel);
    open.push_back(panel);
}

OptionMenuOverlay::Panel OptionMenuOverlay::layout(COptionMenu& menu, CCoord minWidth) const
{
    Panel panel;
    panel.menu = &menu;
    // Every panel uses the root menu's font, or a 12-pixel fallback when it has none.
    const CFontDesc* font = root->getFont();
    CFontDesc fallback("Segoe UI", 12, 0);
    if (!font) font = &fallback;
    const int32_t n = menu.getNbEntries();
    // A non-positive items-per-column setting means a single column.
    const int32_t perColumn = menu.getNbItemsPerColumn() > 0 ? menu.getNbItemsPerColumn() : std::max(n, 1);
    CCoord textWidth = 0;
    for (int32_t i = 0; i < n; ++i)
        if (CMenuItem* item = menu.getEntry(i); item && !item->isSeparator())
            textWidth = std::max(textWidth, FontBackend::textWidth(*font, item->getTitle().c_str()));
    const CCoord columnWidth =
        std::max(minWidth - 2 * kPadding, std::ceil(textWidth) + kCheckColumn + kArrowColumn + 6);
    CCoord x = kPadding, y = kPadding, tallest = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A new column starts every perColumn entries, back at the top padding.
        if (i > 0 && i % perColumn == 0) {
            x += columnWidth;
            y = kPadding;
        }
        CMenuItem* item = menu.getEntry(i);
        const CCoord h = item && item->isSeparator() ? kSeparatorHeight : kItemHeight;
        panel.items.push_back(CRect(x, y, x + columnWidth, y + h));
        y += h;
        tallest = std::max(tallest, y);
    }
    // Example: 7 entries at 3 per column give (7+2)/3 = 3 columns.
    const int32_t columns = n == 0 ? 1 : (n + perColumn - 1) / perColumn;
    // The top padding is already in `tallest`, so one kPadding is added for the bottom. An empty
    // menu is 26 high.
    panel.rect = CRect(0, 0, columns * columnWidth + 2 * kPadding, std::max(tallest, kItemHeight) + kPadding);
    return panel;
}

namespace {
void moveInside(OptionMenuOverlay::Panel& panel, CCoord x, CCoord y, const CRect& bounds)
{
    const CCoord w = panel.rect.getWidth(), h = panel.rect.getHeight();
    // This clamps the panel into bounds, for example x 450, width 120, right edge 500 gives 380.
    // If the panel is larger than bounds, the left and top edges win.
    x = std::max(bounds.left, std::min(x, bounds.right - w));
    y = std::max(bounds.top, std::min(y, bounds.bottom - h));
    const CCoord dx = x - panel.rect.left, dy = y - panel.rect.top;
    panel.rect.offset(dx, dy);
    for (auto& r : panel.items) r.offset(dx, dy);
}
} // namespace

void OptionMenuOverlay::placeRoot(Panel& panel) const
{
    CCoord y = rootAnchor.bottom;
    // The panel opens below the control and flips above only when it overflows below and fits
    // above; otherwise it is clamped.
    if (y + panel.rect.getHeight() > size.bottom && rootAnchor.top - panel.rect.getHeight() >= size.top)
        y = rootAnchor.top - panel.rect.getHeight();
    moveInside(panel, rootAnchor.left, y, size);
}

void OptionMenuOverlay::placeSubmenu(Panel& panel, const Panel& parent, const CRect& item) const
{
    // A submenu overlaps its parent by 2 pixels on the right. It flips to the left side when it
    // would pass the frame's right edge.
    CCoord x = parent.rect.right - 2;
    if (x + panel.rect.getWidth() > size.right) x = parent.rect.left - panel.rect.getWidth() + 2;
    // Raising by kPadding lines the submenu's first item up with the parent item.
    moveInside(panel, x, item.top - kPadding, size);
}

bool OptionMenuOverlay::find(const CPoint& where, size_t& level, int32_t& index) const
{
    // The newest panel is searched first, since it is drawn over the older ones.
    for (size_t k = open.size(); k-- > 0;) {
        if (!open[k].rect.pointInside(where)) continue;
        level = k;
        index = -1;
        // An index of -1 means the point is in a panel's padding.
        for (size_t i = 0; i < open[k].items.size(); ++i)
            if (open[k].items[i].pointInside(where)) index = static_cast<int32_t>(i);
        return true;
    }
    return false;
}

CPoint OptionMenuOverlay::itemCenter(size_t level, int32_t index) const
{
    if (level >= open.size() || index < 0 || index >= static_cast<int32_t>(open[level].items.size()))
        return CPoint(-1, -1);
    return open[level].items[index].getCenter();
}

void OptionMenuOverlay::openSubmenu(size_t level, int32_t index)
{
    CMenuItem* item = open[level].menu->getEntry(index);
    // A disabled item opens no submenu.
    COptionMenu* sub = item && item->isEnabled() ? item->getSubmenu() : nullptr;
    // If this submenu is already open, it is left as is, so deeper panels stay open.
    if (sub && level + 1 < open.size() && open[level + 1].menu == sub) return;
    // Every panel above `level` is closed, even when the item has no submenu.
    open.resize(level + 1);
    if (!sub) return;
    Panel panel = layout(*sub, 0);
    placeSubmenu(panel, open[level], open[level].items[index]);
    open.push_back(panel);
}

CMouseEventResult OptionMenuOverlay::onMouseMoved(CPoint& where, const CButtonState&)
{
    size_t level;
    int32_t index;
    if (find(where, level, index)) {
        // Moving over padding sets hover to -1. Moves outside every panel change nothing but are
        // still reported as handled.
        open[level].hover = index;
        if (index >= 0) openSubmenu(level, index);
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult OptionMenuOverlay::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // The hold keeps this overlay alive, because choosing or cancelling may remove it from the
    // frame.
    SharedPointer<OptionMenuOverlay> hold(this);
    size_t level;
    int32_t index;
    if (!find(where, level, index)) {
        // A press outside every panel cancels the menu.
        root->overlayCancelled();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (index < 0 || !(buttons & kLButton)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    CMenuItem* item = open[level].menu->getEntry(index);
    if (!item || item->isSeparator() || !item->isEnabled() || item->isTitle())
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (item->getSubmenu()) {
        open[level].hover = index;
        openSubmenu(level, index);
        invalid();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // The chosen menu is held while the root handles the choice.
    SharedPointer<COptionMenu> chosen = open[level].menu;
    root->overlayChose(chosen, index);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

namespace {
bool selectable(CMenuItem* item)
{
    return item && !item->isSeparator() && !item->isTitle() && item->isEnabled();
}
} // namespace

// Keys act on the innermost open panel: Up/Down move, Right or Enter opens a
// submenu, Left closes one, Enter chooses, Escape cancels.
int32_t OptionMenuOverlay::onKeyDown(VstKeyCode& key)
{
    SharedPointer<OptionMenuOverlay> hold(this);
    // `open` is never empty: the constructor pushes the root panel, openSubmenu keeps at least
    // level+1 panels, and Left pops only above level 0.
    const size_t level = open.size() - 1;
    Panel& panel = open.back();
    const int32_t n = static_cast<int32_t>(panel.items.size());
    CMenuItem* current = panel.menu->getEntry(panel.hover);
    switch (key.virt) {
    case VKEY_ESCAPE: root->overlayCancelled(); break;
    case VKEY_DOWN:
    case VKEY_UP: {
        const int32_t step = key.virt == VKEY_DOWN ? 1 : -1;
        int32_t index = panel.hover;
        for (int32_t tries = 0; tries < n; ++tries) {
            // Example: with n = 5, hover 4 and Down gives (4+1+5)%5 = 0, and hover -1 with Up
            // gives 4. If no entry is selectable, hover is unchanged.
            index = index < 0 ? (step > 0 ? 0 : n - 1) : (index + step + n) % n;
            if (selectable(panel.menu->getEntry(index))) {
                panel.hover = index;
                break;
            }
        }
        invalid();
        break;
    }
    case VKEY_LEFT:
        if (level > 0) {
            open.pop_back();
            invalid();
        }
        break;
    case VKEY_RIGHT:
    case VKEY_RETURN:
    case VKEY_ENTER:
        if (!selectable(current)) break;
        if (current->getSubmenu()) {
            openSubmenu(level, panel.hover);
            // The new submenu's first selectable entry is highlighted.
            if (open.size() > level + 1) {
                Panel& sub = open.back();
                for (int32_t i = 0; i < static_cast<int32_t>(sub.items.size()); ++i)
                    if (selectable(sub.menu->getEntry(i))) {
                        sub.hover = i;
                        break;
                    }
            }
            invalid();
        } else if (key.virt != VKEY_RIGHT) {
            SharedPointer<COptionMenu> chosen = panel.menu;
            root->overlayChose(chosen, panel.hover);
        }
        break;
    default: break;
    }
    return 1; // a modal menu takes every key
}

bool OptionMenuOverlay::removed(CView* parent)
{
    // Taken away by the frame (closed editor, ended session): a cancel.
    root->overlayCancelled();
    return CView::removed(parent);
}

void OptionMenuOverlay::draw(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    CColor back = root->getBackColor();
    // A fully transparent back colour is replaced with a fixed dark colour, and the panel is
    // always drawn opaque.
    if (back.alpha == 0) back = CColor(28, 32, 33, 255);
    back.alpha = 255;
    CColor frameColor = root->getFrameColor();
    frameColor.alpha = 255;
    const CColor text = root->getFontColor();
    CFontDesc fallback("Segoe UI", 12, 0);
    context->setFont(root->getFont() ? root->getFont() : &fallback);
    for (const Panel& panel : open) {
        context->setFillColor(CColor(0, 0, 0, 90));
        // A translucent shadow offset by (2,3) is drawn before the panel.
        context->drawRect(CRect(panel.rect).offset(2, 3), kDrawFilled);
        context->setFillColor(back);
        context->drawRect(panel.rect, kDrawFilled);
        context->setLineWidth(1);
        context->setFrameColor(frameColor);
        context->drawRect(panel.rect, kDrawStroked);
        for (size_t i = 0; i < panel.items.size(); ++i) {
            CMenuItem* item = panel.menu->getEntry(static_cast<int32_t>(i));
            if (!item) continue;
            const CRect& r = panel.items[i];
            if (item->isSeparator()) {
                context->setFrameColor(dimmed(frameColor));
                // Example: a centre y of 14.2 gives 14.5, so the 1-pixel line sits on a pixel
                // centre.
                const CCoord y = std::floor(r.getCenter().y) + 0.5;
                context->drawLine(CPoint(r.left + 4, y), CPoint(r.right - 4, y));
                continue;
            }
            // Disabled items get no hover highlight.
            if (static_cast<int32_t>(i) == panel.hover && item->isEnabled()) {
                context->setFillColor(lighter(back));
                context->drawRect(r, kDrawFilled);
            }
            const CColor color = item->isEnabled() ? text : dimmed(text);
            if (item->isChecked()) {
                context->setFrameColor(color);
                context->setLineWidth(1.6);
                // The check mark is two strokes centred in the check column.
                const CCoord cx = r.left + kCheckColumn / 2, cy = r.getCenter().y;
                context->drawLine(CPoint(cx - 4, cy), CPoint(cx - 1, cy + 3));
                context->drawLine(CPoint(cx - 1, cy + 3), CPoint(cx + 4, cy - 4));
            }
            context->setFontColor(color);
            context->drawString(item->getTitle().c_str(),
                                CRect(r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom),
                                kLeftText, true);
            if (item->getSubmenu()) {
                // The path is adopted without an extra reference. When no path is available, the
                // arrow is skipped.
                if (SharedPointer<CGraphicsPath> path(context->createGraphicsPath(), false); path) {
                    const CCoord ax = r.right - kArrowColumn / 2, ay = r.getCenter().y;
                    path->beginSubpath(CPoint(ax + 3, ay));
                    path->addLine(CPoint(ax - 2, ay - 4));
                    path->addLine(CPoint(ax - 2, ay + 4));
                    path->closeSubpath();
                    context->setFillColor(color);
                    context->drawGraphicsPath(path, CDrawContext::kPathFilled);
                }
            }
        }
    }
    // The view is marked clean after painting.
    setDirty(false);
}

} // namespace VSTGUI
