#pragma once
// Opens a web or file address with the user's default program (xdg-open),
// without a shell and without waiting: the launched program is reaped on
// later ticks of the editor's run loop, so no zombie is left in the host.

#include <string>

namespace VSTGUI {

class CFrame;

class UrlLauncher {
public:
    // Only file://, http:// and https:// addresses without blanks or control
    // characters are opened. False when the address is refused, no run loop
    // serves the frame, or xdg-open cannot be started.
    static bool open(const CFrame* frame, const std::string& address);
    // Whether an address passes the check above.
    static bool acceptable(const std::string& address);
    // Launched programs not yet reaped (tests).
    static size_t pendingCount();
};

} // namespace VSTGUI
