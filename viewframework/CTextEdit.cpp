/*
 * Implements editing in place on top of CTextLabel. Taking focus copies the label text into
 * editBuffer with everything selected. Key presses then edit that buffer as UTF-8 bytes, with
 * caret and anchor bounding the selection. Enter and Escape clear the frame's focus when this view
 * holds it, leaving the end of editing to looseFocus, where cancelRequested decides between commit
 * and discard. While editing, draw paints the buffer, the selection and the caret itself. Only a
 * commit that differs from the current text calls setText and valueChanged, wrapped in beginEdit
 * and endEdit.
 */
#include "CTextEdit.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "platform/TextBackend.h"

#include <cmath>

namespace VSTGUI {

namespace {
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back one byte, then over continuation bytes to the lead byte; in "aé" from offset 3 it
// lands on 1. At 0 it stays at 0.
size_t previousCodePoint(const std::string& s, size_t at)
{
    if (at == 0) return 0;
    --at;
    while (at > 0 && isContinuation(s[at])) --at;
    return at;
}

// Skips the lead byte and any continuation bytes after it; in "aé" from offset 1 it returns 3. At
// or past the end it returns the size.
size_t nextCodePoint(const std::string& s, size_t at)
{
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && isContinuation(s[at])) ++at;
    return at;
}

std::string encodeUtf8(int32_t cp)
{
    std::string out;
    // Control characters, DEL, surrogates and values past the Unicode maximum yield an empty
    // string, which onKeyDown treats as a key without text.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}
} // namespace

CTextEdit::CTextEdit(const CRect& size, IControlListener* l, int32_t t, UTF8StringPtr text,
                     CBitmap* background, int32_t style)
    : CTextLabel(size, text, background, style)
{
    setListener(l);
    setTag(t);
}

CTextEdit::CTextEdit(const CTextEdit& o) : CTextLabel(o), maxLength(o.maxLength) {}

CMouseEventResult CTextEdit::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!(buttons & kLButton)) return kMouseEventNotHandled;
    CFrame* f = getFrame();
    if (!f) return kMouseEventNotHandled;
    if (editingText) {
        // A click inside the field while editing puts the caret there.
        caret = anchor = positionAt(where.x);
        invalid();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // With kDoubleClickStyle, a single click is consumed but does not request focus.
    if ((getStyle() & kDoubleClickStyle) && !buttons.isDoubleClick())
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // Editing does not start here; beginTextEditing runs from takeFocus.
    f->setFocusView(this);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CTextEdit::takeFocus() { beginTextEditing(); }

// Commits unless Escape set cancelRequested just before the focus was cleared.
void CTextEdit::looseFocus() { finishTextEditing(!cancelRequested); }

void CTextEdit::beginTextEditing()
{
    // A repeated begin is ignored, so an edit in progress keeps its buffer and caret.
    if (editingText) return;
    editingText = true;
    cancelRequested = false;
    editBuffer = text;
    // All selected: typing replaces the old text.
    anchor = 0;
    caret = editBuffer.size();
    invalid();
}

bool CTextEdit::eraseSelection()
{
    if (caret == anchor) return false;
    const size_t from = getSelectionStart();
    editBuffer.erase(from, getSelectionEnd() - from);
    caret = anchor = from;
    return true;
}

CCoord CTextEdit::textStart(CCoord width) const
{
    // 3 units of padding on each side, matching the inner rectangle used in draw.
    const CRect inner = CRect(size).inset(3, 0);
    // For example, with an inner rect starting at 3 and 94 wide, and text 20 wide: 3 + 47 − 10 =
    // 40.
    if (horiAlign == kCenterText) return inner.left + inner.getWidth() / 2 - width / 2;
    if (horiAlign == kRightText) return inner.right - width;
    return inner.left;
}

size_t CTextEdit::positionAt(CCoord x) const
{
    if (font == nullptr) return editBuffer.size();
    // Candidates are the start of the text (offset 0) and the end of each code point, measuring
    // each prefix in turn. Without a font the caret goes to the end.
    const CCoord start = textStart(FontBackend::textWidth(*font, editBuffer.c_str()));
    // The boundary between code points closest to x.
    size_t best = 0;
    CCoord bestDistance = std::abs(x - start);
    for (size_t at = 0; at < editBuffer.size();) {
        at = nextCodePoint(editBuffer, at);
        const CCoord edge = start + FontBackend::textWidth(*font, editBuffer.substr(0, at).c_str());
        const CCoord distance = std::abs(x - edge);
        // The strict comparison means a tie keeps the earlier boundary.
        if (distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    return best;
}

void CTextEdit::finishTextEditing(bool commit)
{
    if (!editingText) return;
    // Keeps this view alive in case the listener calls made by valueChanged drop its last
    // reference.
    SharedPointer<CTextEdit> hold(this);
    editingText = false;
    cancelRequested = false;
    // The result is copied out and the editing state reset before any callback runs, so callbacks
    // see editing already finished.
    const std::string result = editBuffer;
    editBuffer.clear();
    caret = anchor = 0;
    invalid();
    // Unchanged text sends no beginEdit/endEdit pair and no valueChanged.
    if (commit && result != text) {
        beginEdit();
        setText(result);
        valueChanged();
        endEdit();
    }
}

int32_t CTextEdit::onKeyDown(VstKeyCode& key)
{
    if (!editingText) return -1;
    SharedPointer<CTextEdit> hold(this);
    switch (key.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER:
        // When focused, clearing the focus leaves the commit to looseFocus; otherwise editing is
        // finished here directly.
        if (CFrame* f = getFrame(); f && f->getFocusView() == this)
            f->setFocusView(nullptr);
        else
            finishTextEditing(true);
        return 1;
    case VKEY_ESCAPE:
        // Set before the focus changes, so that looseFocus passes commit = false.
        cancelRequested = true;
        if (CFrame* f = getFrame(); f && f->getFocusView() == this)
            f->setFocusView(nullptr);
        else
            finishTextEditing(false);
        return 1;
    case VKEY_BACK:
        // Removes the selection if there is one; otherwise removes the whole code point before the
        // caret.
        if (!eraseSelection() && caret > 0) {
            const size_t from = previousCodePoint(editBuffer, caret);
            editBuffer.erase(from, caret - from);
            caret = anchor = from;
        }
        break;
    case VKEY_DELETE:
        if (!eraseSelection() && caret < editBuffer.size())
            editBuffer.erase(caret, nextCodePoint(editBuffer, caret) - caret);
        break;
    case VKEY_LEFT:
    case VKEY_RIGHT:
    case VKEY_HOME:
    case VKEY_END: {
        // With Shift the anchor is left where it was, so the selection grows or shrinks from that
        // end.
        const bool extend = (key.modifier & MODIFIER_SHIFT) != 0;
        const bool left = key.virt == VKEY_LEFT;
        if (!extend && hasSelection() && (left || key.virt == VKEY_RIGHT)) {
            // An arrow alone collapses the selection to its side.
            caret = left ? getSelectionStart() : getSelectionEnd();
        } else if (left) {
            caret = previousCodePoint(editBuffer, caret);
        } else if (key.virt == VKEY_RIGHT) {
            caret = nextCodePoint(editBuffer, caret);
        } else {
            caret = key.virt == VKEY_HOME ? 0 : editBuffer.size();
        }
        if (!extend) anchor = caret;
        break;
    }
    // Tab is reported as unhandled so it can move focus elsewhere.
    case VKEY_TAB: return -1;
    default: {
        const bool command = (key.modifier & (MODIFIER_CONTROL | MODIFIER_COMMAND)) != 0;
        if (command && (key.character == 'a' || key.character == 'A')) {
            anchor = 0;
            caret = editBuffer.size();
            break;
        }
        const std::string bytes = encodeUtf8(key.character);
        // A key without text counts as handled only when it has no virtual code; unprintable
        // virtual keys pass on.
        if (bytes.empty()) return key.virt == 0 ? 1 : -1;
        // Command combinations other than select-all are left to other handlers.
        if (command) return -1;
        // Bytes left after the selection is replaced: with 10 bytes and 4 selected, 6 remain, and
        // 6 plus the new bytes must fit in maxLength.
        const size_t kept = editBuffer.size() - (getSelectionEnd() - getSelectionStart());
        if (kept + bytes.size() > maxLength) return 1; // full: the key is used up, nothing changes
        eraseSelection();
        editBuffer.insert(caret, bytes);
        caret += bytes.size();
        anchor = caret;
        break;
    }
    }
    invalid();
    return 1;
}

bool CTextEdit::removed(CView* parent)
{
    // Taken away while editing (the frame clears its focus first, which
    // commits): nothing is left half-open.
    if (editingText) {
        // Editing is dropped without a commit or notification; only the flag and buffer are reset.
        editingText = false;
        editBuffer.clear();
    }
    return CTextLabel::removed(parent);
}

void CTextEdit::draw(CDrawContext* context)
{
    // Outside editing, the label's own drawing is used.
    if (!editingText) {
        CTextLabel::draw(context);
        return;
    }
    context->setDrawMode(kAntiAliasing);
    // While editing the field always shows its back and frame.
    context->setFillColor(backColor);
    context->drawRect(size, kDrawFilled);
    context->setLineWidth(1);
    context->setFrameColor(fontColor);
    context->drawRect(size, kDrawStroked);
    if (font) context->setFont(font);
    context->setFontColor(fontColor);
    const CRect inner = CRect(size).inset(3, 0);
    // These widths come from the draw context, while positionAt measures with FontBackend, so the
    // two must agree for clicks to land where the caret is drawn.
    const CCoord width = context->getStringWidth(editBuffer.c_str());
    const CCoord start = textStart(width);
    if (hasSelection()) {
        // The selection behind the text, in the text colour at a third.
        const CCoord from =
            start + context->getStringWidth(editBuffer.substr(0, getSelectionStart()).c_str());
        const CCoord to = start + context->getStringWidth(editBuffer.substr(0, getSelectionEnd()).c_str());
        CColor shade = fontColor;
        // One third of the text alpha: 255 gives 85.
        shade.alpha = static_cast<uint8_t>(fontColor.alpha / 3);
        context->setFillColor(shade);
        // The selection band and caret line both span from 4 units below the top to 4 units above
        // the bottom.
        context->drawRect(CRect(from, size.top + 4, to, size.bottom - 4), kDrawFilled);
    }
    context->drawString(editBuffer.c_str(), inner, horiAlign, true);
    const CCoord x = start + context->getStringWidth(editBuffer.substr(0, caret).c_str());
    context->setLineWidth(1);
    context->setFrameColor(fontColor);
    context->drawLine(CPoint(x, size.top + 4), CPoint(x, size.bottom - 4));
    // Passing false only clears the flag, because setDirty requests a repaint only when given
    // true.
    setDirty(false);
}

} // namespace VSTGUI
