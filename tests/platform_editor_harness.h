#pragma once
// Playing host to an editor in tests: a spy component handler that records
// every edit call, a small controller with plain parameters, and a window
// host that attaches an IPlugView to a real parent window on the X server
// (run the test through tests/xvfb_run.sh), drives it with XTEST input and
// looks at the result (children, sizes, screenshots). The real editor's
// tests use the same pieces with the plug-in's own controller.

#include "tools/editorhost/HostPlugFrame.h"
#include "tools/editorhost/HostWindow.h"
#include "tools/editorhost/PollRunLoop.h"
#include "tools/editorhost/XTestInput.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <cairo.h>

#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace platformtest {

// Records begin / perform / end as the host sees them.
class SpyComponentHandler final : public Steinberg::Vst::IComponentHandler {
public:
    struct Call {
        char kind; // 'b' begin, 'p' perform, 'e' end
        Steinberg::Vst::ParamID id;
        double value;
    };
    std::vector<Call> calls;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override
    {
        calls.push_back({'b', id, 0});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue v) override
    {
        calls.push_back({'p', id, v});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        calls.push_back({'e', id, 0});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }

    size_t count(char kind) const
    {
        size_t n = 0;
        for (auto& c : calls) n += c.kind == kind;
        return n;
    }
    // Every begin has one end after it, and performs only inside a gesture.
    bool balanced() const
    {
        int open = 0;
        for (auto& c : calls) {
            if (c.kind == 'b') ++open;
            if (c.kind == 'e' && --open < 0) return false;
            if (c.kind == 'p' && open == 0) return false;
        }
        return open == 0;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Steinberg::Vst::IComponentHandler)
        QUERY_INTERFACE(iid, obj, Steinberg::Vst::IComponentHandler::iid, Steinberg::Vst::IComponentHandler)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // Lives on the test's stack.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// An EditController with parameters 0..count-1, all 0..1, default 0.5.
class PlainController final : public Steinberg::Vst::EditController {
public:
    explicit PlainController(int count = 8)
    {
        for (int i = 0; i < count; ++i) {
            Steinberg::Vst::String128 title{};
            title[0] = static_cast<Steinberg::char16>('A' + i);
            parameters.addParameter(title, nullptr, 0, 0.5, Steinberg::Vst::ParameterInfo::kCanAutomate, i);
        }
    }
};

// A parent window, the host's run loop and IPlugFrame, and the view's life
// cycle in the order Linux hosts call it.
class WindowHost {
public:
    explicit WindowHost(bool acceptResize = true, bool withRunLoop = true)
        : accept(acceptResize), runLoopGiven(withRunLoop)
    {
        hostLoop = Steinberg::owned(new Larkvane::PollRunLoop());
        plugFrame = Steinberg::owned(
            new Larkvane::HostPlugFrame(withRunLoop ? hostLoop.get() : nullptr, nullptr, acceptResize));
    }
    ~WindowHost() { detach(); }

    // getSize, canResize, isPlatformTypeSupported, parent window of the
    // view's size, setFrame, attached. False (with a reason) on any refusal.
    bool attach(Steinberg::IPlugView* plugView, std::string& error)
    {
        view = plugView;
        Steinberg::ViewRect size;
        if (view->getSize(&size) != Steinberg::kResultTrue) return fail(error, "getSize failed");
        view->canResize();
        if (view->isPlatformTypeSupported(Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultTrue)
            return fail(error, "X11EmbedWindowID not supported");
        if (!window) {
            window = Larkvane::HostWindow::create(size.getWidth(), size.getHeight(), "editor test", error);
            if (!window) return false;
            plugFrame = Steinberg::owned(
                new Larkvane::HostPlugFrame(runLoopGiven ? hostLoop.get() : nullptr, window.get(), accept));
            input = std::make_unique<Larkvane::XTestInput>(window->connection());
        }
        view->setFrame(plugFrame);
        const auto rc = view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window->id())),
                                       Steinberg::kPlatformTypeX11EmbedWindowID);
        if (rc != Steinberg::kResultOk) {
            view->setFrame(nullptr);
            view = nullptr;
            return fail(error, "attached refused");
        }
        attachedNow = true;
        pump(80);
        return true;
    }
    // setFrame(nullptr), then removed, as hosts close.
    void detach()
    {
        if (!view) return;
        view->setFrame(nullptr);
        if (attachedNow) view->removed();
        attachedNow = false;
        view = nullptr;
        if (window) window->sync();
    }
    // The editor's own window (the one child of the parent), or 0.
    uint32_t editorWindow() const
    {
        auto kids = window ? window->children() : std::vector<uint32_t>{};
        return kids.size() == 1 ? kids[0] : 0;
    }
    // Runs the host's loop (and the parent window's events) for a while.
    void pump(int ms)
    {
        if (window) window->sync();
        hostLoop->runFor(ms);
        if (window) window->pump();
    }
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
    {
        return hostLoop->runUntil(
            [&] {
                if (window) window->pump();
                return done();
            },
            timeoutMs);
    }

    Steinberg::IPtr<Larkvane::PollRunLoop> hostLoop;
    Steinberg::IPtr<Larkvane::HostPlugFrame> plugFrame;
    std::unique_ptr<Larkvane::HostWindow> window;
    std::unique_ptr<Larkvane::XTestInput> input;
    Steinberg::IPlugView* view = nullptr;

private:
    bool fail(std::string& error, const char* why)
    {
        error = why;
        return false;
    }
    bool accept;
    bool runLoopGiven;
    bool attachedNow = false;
};

// Children of this process that have exited and not been reaped.
inline int zombieChildren()
{
    int zombies = 0;
    const std::string self = std::to_string(getpid());
    DIR* dir = opendir("/proc");
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        FILE* f = std::fopen(("/proc/" + name + "/stat").c_str(), "r");
        if (!f) continue;
        char buffer[512] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        const std::string stat(buffer, n);
        // pid (comm) state ppid ...
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        const char state = stat[close + 2];
        const std::string rest = stat.substr(close + 4);
        const std::string ppid = rest.substr(0, rest.find(' '));
        if (state == 'Z' && ppid == self) ++zombies;
    }
    closedir(dir);
    return zombies;
}

// A PNG file read back as 0x00RRGGBB words (alpha dropped).
inline bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    width = cairo_image_surface_get_width(s);
    height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x] & 0xFFFFFF;
    cairo_surface_destroy(s);
    return true;
}

// Share of pixels whose colour channels differ by more than `tolerance`.
inline double differingShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance)
{
    if (a.size() != b.size() || a.empty()) return 1.0;
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int ca = (a[i] >> shift) & 0xFF, cb = (b[i] >> shift) & 0xFF;
            if (std::abs(ca - cb) > tolerance) {
                ++differ;
                break;
            }
        }
    }
    return static_cast<double>(differ) / a.size();
}

} // namespace platformtest
