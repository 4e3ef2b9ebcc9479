#pragma once
#include "CTextLabel.h"

namespace VSTGUI {

// A label the user edits in place. With kDoubleClickStyle editing starts on
// a double click only. While editing: caret, typing inserts, Backspace and
// Delete, Left/Right, Home/End; Enter commits, Escape cancels, losing the
// focus commits. A commit that changed the text runs begin, setText,
// valueChanged, end.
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
    bool editingText = false;
    bool cancelRequested = false;
    std::string editBuffer;
    size_t caret = 0;
    size_t maxLength = kDefaultMaxLength;
};

} // namespace VSTGUI
