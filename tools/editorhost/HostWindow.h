#pragma once
// The host's side of an embedded editor: its own X connection and a window
// that serves as the editor's parent (a top-level window for the editor
// tool, the same for the window tests), with what a test needs to look at
// it: the children the plug-in made and a screenshot of one of them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace Larkvane {

class HostWindow {
public:
    // Null with the reason when no display can be opened.
    static std::unique_ptr<HostWindow> create(int width, int height, const std::string& title,
                                              std::string& error);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    uint32_t id() const { return window; }
    xcb_connection_t* connection() const { return conn; }
    int fd() const;
    int width() const { return currentWidth; }
    int height() const { return currentHeight; }

    // Sets size and fixed size hints (the editor cannot be resized freely).
    void resize(int width, int height);
    // Handles queued events; the window manager's close button sets closeRequested.
    void pump();
    bool closeRequested() const { return closing; }

    // Direct children of the window, by asking the server.
    std::vector<uint32_t> children() const;
    // Size of any window, by asking the server; false when it does not exist.
    bool geometry(uint32_t window, int& width, int& height) const;
    // Pixels of a window as 32-bit words (0x00RRGGBB), row by row.
    bool capture(uint32_t window, int& width, int& height, std::vector<uint32_t>& pixels) const;
    // One round trip, so everything sent before has been handled by the server.
    void sync() const;

private:
    HostWindow() = default;
    void setSizeHints(int width, int height);

    xcb_connection_t* conn = nullptr;
    uint32_t window = 0;
    uint32_t deleteAtom = 0;
    uint32_t protocolsAtom = 0;
    int currentWidth = 0;
    int currentHeight = 0;
    bool closing = false;
};

} // namespace Larkvane
