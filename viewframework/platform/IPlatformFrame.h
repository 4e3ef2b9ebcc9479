#pragma once
// The seam between CFrame and a window system. A platform frame is created by
// the factory registered for its platform type when CFrame::open runs; it
// sends input to the frame through IPlatformFrameCallback (device pixels) and
// shows the frame's back buffer. Rectangles here are in device pixels (frame
// coordinates times the zoom).

#include "../CButtonState.h"
#include "../CRect.h"
#include "../VSTGUIBase.h"

#include <functional>
#include <string>

namespace VSTGUI {

class CImageSurface;

enum class PlatformType : int32_t {
    kHWND,
    kNSView,
    kUIView,
    kX11EmbedWindowID,
    kHeadless,
    kDefaultNative = kX11EmbedWindowID,
};
// "HWND", "NSView", "UIView", "X11EmbedWindowID", "Headless".
const char* platformTypeName(PlatformType type);
bool platformTypeFromName(const char* name, PlatformType& type);

// Optional per-open settings for a platform (unused by the frame itself).
class IPlatformFrameConfig {
public:
    virtual ~IPlatformFrameConfig() = default;
};

// What CFrame offers its platform frame. Positions are device pixels.
class IPlatformFrameCallback {
public:
    virtual ~IPlatformFrameCallback() = default;
    // Paints the dirty region into the platform frame's surface and then calls
    // its surfaceUpdated for the painted device rectangle.
    virtual void platformPaint() = 0;
    virtual CMouseEventResult platformOnMouseDown(const CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseUp(const CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseMoved(const CPoint& where, const CButtonState& buttons) = 0;
    // The platform lost the pointer grab (or the window was unmapped).
    virtual void platformOnMouseCancel() = 0;
    virtual bool platformOnMouseWheel(const CPoint& where, const CMouseWheelAxis& axis, float distance,
                                      const CButtonState& buttons) = 0;
    // true when the key was used.
    virtual bool platformOnKeyDown(VstKeyCode& key) = 0;
    virtual bool platformOnKeyUp(VstKeyCode& key) = 0;
    // The window lost the keyboard focus.
    virtual void platformOnFocusLost() = 0;
    virtual CRect platformDeviceSize() const = 0;
};

// A window (or window substitute) a frame is shown in. Reference counted: a
// platform frame that calls into the frame from its own event code holds a
// reference on itself for the call, since the frame may close (and drop it)
// inside the call.
class IPlatformFrame : public CBaseObject {
public:
    // Called by CFrame::close before its last reference is dropped: unregister
    // everything, stop calling the frame.
    virtual void close() = 0;
    // Part of the window needs a repaint: call platformPaint soon.
    virtual void invalidRect(const CRect& deviceRect) = 0;
    // The frame's device size changed (zoom); false refuses and changes nothing.
    virtual bool setSize(const CRect& deviceSize) = 0;
    // The back buffer of the device size the frame paints into.
    virtual CImageSurface* getSurface() = 0;
    // The frame painted deviceRect of the surface: show it.
    virtual void surfaceUpdated(const CRect& deviceRect) = 0;
    // Keep or stop delivering motion and release outside the window.
    virtual void setMouseCapture(bool captured) {}
    // A text field is (not) taking typed text: take the keyboard or give it back.
    virtual void setTextInputFocus(bool focused) {}
    // The frame's idle tick: a platform whose window events can wait in a
    // queue of its own (read there while waiting for a reply, so its
    // descriptor never turns readable for them) handles them here.
    virtual void idle() {}
    virtual PlatformType getPlatformType() const = 0;
    // The platform's own window (an X11 window id for X11) and the parent it was opened in.
    virtual void* getPlatformHandle() const { return nullptr; }
    virtual void* getParentHandle() const { return nullptr; }
};

// Creates and opens a platform frame for the callback, the device size and
// the parent window; null refuses the open.
using PlatformFrameFactory = std::function<SharedPointer<IPlatformFrame>(
    IPlatformFrameCallback& frame, const CRect& deviceSize, void* parent, IPlatformFrameConfig* config)>;

// Registers the factory of a platform type by name ("X11EmbedWindowID", ...);
// returns the one it replaces (empty when none). The "Headless" type has a
// built-in factory.
PlatformFrameFactory registerPlatformFrameFactory(const std::string& typeName, PlatformFrameFactory factory);
PlatformFrameFactory findPlatformFrameFactory(const std::string& typeName);

// The built-in "Headless" factory, defined by the test platform
// (headless/HeadlessPlatformFrame.cpp).
SharedPointer<IPlatformFrame> createHeadlessPlatformFrame(IPlatformFrameCallback& frame,
                                                          const CRect& deviceSize, void* parent,
                                                          IPlatformFrameConfig* config);

} // namespace VSTGUI
