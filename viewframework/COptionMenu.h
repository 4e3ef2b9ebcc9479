#pragma once
#include "CParamDisplay.h"

#include <functional>
#include <string>
#include <vector>

namespace VSTGUI {

class COptionMenu;

class CMenuItem : public CBaseObject {
public:
    enum Flags : int32_t {
        kNoFlags = 0,
        kDisabled = 1 << 0,
        kTitle = 1 << 1,
        kChecked = 1 << 3,
        kSeparator = 1 << 4,
    };

    CMenuItem(const std::string& title, int32_t tag = -1, COptionMenu* submenu = nullptr,
              int32_t flags = kNoFlags);
    CMenuItem(const std::string& title, COptionMenu* submenu, int32_t tag = -1)
        : CMenuItem(title, tag, submenu)
    {}
    ~CMenuItem() override;

    const std::string& getTitle() const { return title; }
    void setTitle(const std::string& t) { title = t; }
    int32_t getTag() const { return tag; }
    void setTag(int32_t t) { tag = t; }
    bool isEnabled() const { return !(flags & kDisabled); }
    void setEnabled(bool state);
    bool isChecked() const { return (flags & kChecked) != 0; }
    void setChecked(bool state);
    bool isSeparator() const { return (flags & kSeparator) != 0; }
    bool isTitle() const { return (flags & kTitle) != 0; }
    int32_t getFlags() const { return flags; }
    COptionMenu* getSubmenu() const { return submenu; }
    void setSubmenu(COptionMenu* menu); // keeps its own reference

private:
    std::string title;
    int32_t tag;
    COptionMenu* submenu = nullptr;
    int32_t flags;
};

// A menu of items shown as the current item's title. popup() opens it as an
// overlay inside the frame (a modal view session): columns, nested submenus,
// hover, click to choose; Escape or a click outside cancels. Choosing closes
// the overlay first, then runs begin, setValue, valueChanged, end; a cancel
// reports nothing.
class COptionMenu : public CParamDisplay {
public:
    enum Style : int32_t {
        kMultipleCheckStyle = 1 << 9,
        kCheckStyle = 1 << 10,
        kPopupStyle = 1 << 11,
    };
    using Callback = std::function<void(COptionMenu* menu)>;

    COptionMenu();
    COptionMenu(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background = nullptr,
                CBitmap* backgroundWhenClicked = nullptr, int32_t style = 0);
    COptionMenu(const COptionMenu& other);
    ~COptionMenu() override;

    // The menu takes the item's reference; returns the item (null if refused).
    CMenuItem* addEntry(CMenuItem* item, int32_t index = -1);
    CMenuItem* addEntry(const std::string& title, int32_t index = -1,
                        int32_t itemFlags = CMenuItem::kNoFlags);
    // The item keeps its own reference on submenu; the caller keeps its one.
    CMenuItem* addEntry(COptionMenu* submenu, const std::string& title);
    CMenuItem* addSeparator(int32_t index = -1);
    bool removeEntry(int32_t index);
    bool removeAllEntry();
    int32_t getNbEntries() const { return static_cast<int32_t>(items.size()); }
    CMenuItem* getEntry(int32_t index) const;
    CMenuItem* getCurrent() const { return getEntry(getCurrentIndex()); }
    int32_t getCurrentIndex() const;
    bool setCurrent(int32_t index);

    void setNbItemsPerColumn(int32_t count) { itemsPerColumn = count; }
    int32_t getNbItemsPerColumn() const { return itemsPerColumn; }

    // The (sub)menu and index of the item chosen by the last popup; null when
    // nothing was chosen.
    COptionMenu* getLastItemMenu(int32_t& indexInMenu) const;

    // Rounds to the nearest valid index.
    void setValue(float value) override;
    bool popup(const Callback& callback = {});
    bool isPopupOpen() const { return overlaySession != 0; }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    bool removed(CView* parent) override;
    CView* newCopy() const override { return new COptionMenu(*this); }

    // Called by the overlay.
    void overlayChose(COptionMenu* menu, int32_t index);
    void overlayCancelled();

protected:
    std::string displayText() const override;

private:
    void updateRange();
    void closeOverlay();
    std::vector<CMenuItem*> items; // each holds one reference
    int32_t itemsPerColumn = -1;
    COptionMenu* lastMenu = nullptr; // held by reference when set
    int32_t lastIndex = -1;
    uint32_t overlaySession = 0;
    Callback popupCallback;
};

} // namespace VSTGUI
