#pragma once
#include "CView.h"

namespace VSTGUI {

class CControl;
class CBitmap;

class IControlListener {
public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual int32_t controlModifierClicked(CControl* control, CButtonState button) { return 0; }
    virtual void controlBeginEdit(CControl* control) {}
    virtual void controlEndEdit(CControl* control) {}
};

// A view with a value in [min, max], a tag and a listener. Edits are counted:
// the first beginEdit and the matching last endEdit reach the listener and
// the frame's editor with the tag the edit began with; an endEdit with no
// edit open is ignored; a control whose press gesture is cancelled, or that
// is removed from its frame, ends any edit it still has open. A subclass
// that also derives CMouseWheelEditingSupport lists it after CControl.
class CControl : public CView {
public:
    CControl(const CRect& size, IControlListener* listener = nullptr, int32_t tag = 0,
             CBitmap* background = nullptr);
    CControl(const CControl& other);
    ~CControl() override;

    // Clamped to [min, max]; NaN is refused (the value stays).
    virtual void setValue(float value);
    virtual float getValue() const { return value; }
    virtual void setValueNormalized(float normalized);
    virtual float getValueNormalized() const;
    virtual void setMin(float v) { vmin = v; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float v) { vmax = v; }
    virtual float getMax() const { return vmax; }
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void bounceValue();

    virtual void setTag(int32_t t) { tag = t; }
    virtual int32_t getTag() const { return tag; }
    virtual void setListener(IControlListener* l) { listener = l; }
    IControlListener* getListener() const { return listener; }

    // Reports the current value to the listener.
    virtual void valueChanged();
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing > 0; }

    // A press gesture that ends without a release ends its edits here.
    CMouseEventResult onMouseCancel() override;
    bool removed(CView* parent) override;
    CView* newCopy() const override { return new CControl(*this); }

protected:
    IControlListener* listener;
    int32_t tag;
    float value = 0.f;
    float vmin = 0.f;
    float vmax = 1.f;
    float defaultValue = 0.5f;
    CBitmap* background = nullptr; // one reference held when set

private:
    void endAllEdits();
    int32_t editing = 0;
    int32_t editTag = 0; // the tag the open edit began with
};

} // namespace VSTGUI
