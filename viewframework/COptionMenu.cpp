/*
 * Implements menu items and the option-menu control. Each slot in items holds one reference, and
 * the value is the current item's index, kept within 0..count-1 by updateRange. popup opens an
 * overlay as a modal session of the frame; the overlay reports back through overlayChose or
 * overlayCancelled, which close the session and, on a choice, record the (sub)menu and index and
 * notify listeners.
 */
#include "COptionMenu.h"

#include "CFrame.h"
#include "OptionMenuOverlay.h"

#include <cmath>

namespace VSTGUI {

CMenuItem::CMenuItem(const std::string& t, int32_t tg, COptionMenu* menu, int32_t f)
    : title(t), tag(tg), flags(f)
{
    setSubmenu(menu);
}

CMenuItem::~CMenuItem()
{
    if (submenu) submenu->forget();
}

void CMenuItem::setEnabled(bool state) { flags = state ? (flags & ~kDisabled) : (flags | kDisabled); }
void CMenuItem::setChecked(bool state) { flags = state ? (flags | kChecked) : (flags & ~kChecked); }

// Takes a reference on the new submenu before dropping the old one; setting the same menu again
// leaves every count unchanged.
void CMenuItem::setSubmenu(COptionMenu* menu)
{
    if (menu == submenu) return;
    if (menu) menu->remember();
    if (submenu) submenu->forget();
    submenu = menu;
}

COptionMenu::COptionMenu() : COptionMenu(CRect(0, 0, 0, 0), nullptr, -1) {}

COptionMenu::COptionMenu(const CRect& size, IControlListener* l, int32_t t, CBitmap* background, CBitmap*,
                         int32_t s)
    : CParamDisplay(size, background, s)
{
    setListener(l);
    setTag(t);
    vmin = 0;
    vmax = 0;
    value = 0;
}

COptionMenu::COptionMenu(const COptionMenu& o) : CParamDisplay(o), itemsPerColumn(o.itemsPerColumn)
{
    // Each item is copied, but its submenu is shared: the new item takes its own reference on the
    // same submenu object.
    for (CMenuItem* item : o.items) {
        auto* copy = new CMenuItem(item->getTitle(), item->getTag(), item->getSubmenu(), item->getFlags());
        items.push_back(copy);
    }
}

COptionMenu::~COptionMenu()
{
    for (CMenuItem* item : items) item->forget();
    if (lastMenu) lastMenu->forget();
}

void COptionMenu::updateRange()
{
    vmin = 0;
    // With 3 items the range is 0..2; an emptied menu gets 0..0, and the value is clamped down to
    // the new maximum.
    vmax = items.empty() ? 0.f : static_cast<float>(items.size() - 1);
    if (value > vmax) value = vmax;
}

CMenuItem* COptionMenu::addEntry(CMenuItem* item, int32_t index)
{
    if (!item) return nullptr;
    // An index of -1 or past the end appends. An index in 0..count-1 inserts before that item;
    // value stays the same, so getCurrent may then return a different item.
    if (index < 0 || index >= static_cast<int32_t>(items.size()))
        items.push_back(item);
    else
        items.insert(items.begin() + index, item);
    updateRange();
    return item;
}

CMenuItem* COptionMenu::addEntry(const std::string& title, int32_t index, int32_t itemFlags)
{
    if (title == "-") return addSeparator(index);
    return addEntry(new CMenuItem(title, -1, nullptr, itemFlags), index);
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, const std::string& title)
{
    return addEntry(new CMenuItem(title, -1, submenu, CMenuItem::kNoFlags));
}

CMenuItem* COptionMenu::addSeparator(int32_t index)
{
    return addEntry(new CMenuItem("", -1, nullptr, CMenuItem::kSeparator), index);
}

bool COptionMenu::removeEntry(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(items.size())) return false;
    items[index]->forget();
    items.erase(items.begin() + index);
    updateRange();
    return true;
}

bool COptionMenu::removeAllEntry()
{
    for (CMenuItem* item : items) item->forget();
    items.clear();
    updateRange();
    value = 0;
    return true;
}

CMenuItem* COptionMenu::getEntry(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(items.size())) return nullptr;
    return items[index];
}

int32_t COptionMenu::getCurrentIndex() const { return static_cast<int32_t>(std::lround(value)); }

bool COptionMenu::setCurrent(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(items.size())) return false;
    setValue(static_cast<float>(index));
    return true;
}

void COptionMenu::setValue(float v)
{
    if (std::isnan(v)) return;
    CControl::setValue(std::round(v));
    invalid();
}

COptionMenu* COptionMenu::getLastItemMenu(int32_t& indexInMenu) const
{
    indexInMenu = lastMenu ? lastIndex : -1;
    return lastMenu;
}

std::string COptionMenu::displayText() const
{
    CMenuItem* item = getCurrent();
    return item && !item->isSeparator() ? item->getTitle() : std::string();
}

CMouseEventResult COptionMenu::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (buttons.getButtonState() != kLButton) return kMouseEventNotHandled;
    popup();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COptionMenu::popup(const Callback& callback)
{
    CFrame* f = getFrame();
    // Refuses while a session is already open, for an empty menu, or when the view is not in a
    // frame.
    if (!f || overlaySession != 0 || items.empty()) return false;
    if (lastMenu) lastMenu->forget();
    lastMenu = nullptr;
    lastIndex = -1;
    auto* overlay = new OptionMenuOverlay(*this, f->getViewSize());
    auto session = f->beginModalViewSession(overlay);
    // If the frame declines the session, the overlay's reference is dropped here.
    if (!session) {
        overlay->forget();
        return false;
    }
    overlaySession = *session;
    popupCallback = callback;
    return true;
}

void COptionMenu::closeOverlay()
{
    if (overlaySession == 0) return;
    // The id is cleared before endModalViewSession, so a call back into closeOverlay during the
    // ending returns at once.
    const uint32_t id = overlaySession;
    overlaySession = 0;
    if (CFrame* f = getFrame()) f->endModalViewSession(id);
}

void COptionMenu::overlayChose(COptionMenu* menu, int32_t index)
{
    // Keeps this menu alive through the listener and callback, which may remove or release it.
    SharedPointer<COptionMenu> hold(this);
    closeOverlay();
    if (!menu || !menu->getEntry(index)) return;
    menu->remember();
    if (lastMenu) lastMenu->forget();
    lastMenu = menu;
    lastIndex = index;
    beginEdit();
    // A choice in a submenu leaves this menu's value unchanged, yet valueChanged still runs.
    if (menu == this) setValue(static_cast<float>(index));
    valueChanged();
    endEdit();
    Callback callback;
    // The callback is moved out before it runs, so it fires once, and a popup opened from inside
    // it can store a new one.
    callback.swap(popupCallback);
    if (callback) callback(this);
}

void COptionMenu::overlayCancelled()
{
    popupCallback = nullptr;
    closeOverlay();
}

bool COptionMenu::removed(CView* parent)
{
    closeOverlay();
    return CParamDisplay::removed(parent);
}

} // namespace VSTGUI
