#pragma once
#include "CTextLabel.h"

namespace VSTGUI {

// A label the user edits in place. With kDoubleClickStyle editing starts on
// a double click only. Editing works as in desktop text fields: it starts
// with the whole text selected, so typing replaces it; Ctrl+A selects all;
// Shift with Left/Right/Home/End extends the selection, the keys alone move
// the caret (Left/Right first collapse a selection to its side); a click
// places the caret; Backspace and Delete remove the selection, else one
// character. Enter commits, Escape cancels, losing the focus commits. A
// commit that changed the text runs begin, setText, valueChanged, end.
class CTextEdit : public CTextLabel {
public:
    static constexpr int32_t kDoubleClickStyle = 1 << 8;
    static constexpr size_t kDefaultMaxLength = 255; // bytes of UTF-8

    CTextEdit(const CRect& size, IControlListener* listener, int32_t tag, UTF8StringPtr text = nullptr,
              CBitmap* background = nullptr, int32_t style = 0);
    CTextEdit(const CTextEdit& other);

    void setMaxLength(size_t bytes) { maxLength = bytes; }
    size_t getMaxLength() const { return maxLength; }
    bool isEditingText() const { return editingText; }
    const std::string& getEditText() const { return editBuffer; }
    size_t getCaretPosition() const { return caret; } // byte offset into the edit text
    // The selected bytes of the edit text, [start, end); empty when start == end.
    size_t getSelectionStart() const { return caret < anchor ? caret : anchor; }
    size_t getSelectionEnd() const { return caret < anchor ? anchor : caret; }
    bool hasSelection() const { return caret != anchor; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    int32_t onKeyDown(VstKeyCode& keyCode) override;
    bool wantsFocus() const override { return true; }
    void takeFocus() override;
    void looseFocus() override;
    bool removed(CView* parent) override;
    CView* newCopy() const override { return new CTextEdit(*this); }

private:
    void beginTextEditing();
    void finishTextEditing(bool commit);
    // Removes the selected bytes; false when nothing was selected.
    bool eraseSelection();
    // The caret position nearest to x (view coordinates) in the edit text.
    size_t positionAt(CCoord x) const;
    CCoord textStart(CCoord textWidth) const;
    bool editingText = false;
    bool cancelRequested = false;
    std::string editBuffer;
    size_t caret = 0;
    // The other end of the selection; equal to caret when none.
    size_t anchor = 0;
    size_t maxLength = kDefaultMaxLength;
};

} // namespace VSTGUI
