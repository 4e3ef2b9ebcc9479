// View sizes and the settings overlay against fake host frames: accepting,
// refusing, answering through onSize, resizing and then refusing, detaching
// or reattaching the view inside resizeView; the preference file in the
// rig's private home.
#include "editor_test_support.h"

#include "editor/EditorLayout.h"
#include "editor/prefs/PreferenceFile.h"

#include "pluginterfaces/gui/iplugview.h"
#include "viewframework/COptionMenu.h"
#include "viewframework/CTextLabel.h"
#include "viewframework/CViewContainer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using namespace EditorTest;
using namespace VSTGUI;

namespace {

// Each value is one way FakePlugFrame answers resizeView; ChoosingASizeAgainstEachHost runs the
// same 150% choice against every one of them, plus a case with no frame at all.
enum class Host { kAccepts, kAcceptsThroughOnSize, kRefuses, kResizesThenRefuses, kDetaches, kReattaches };

// The host's side of the view: answers resizeView the way `mode` says and
// records every request.
class FakePlugFrame : public IPlugFrame {
public:
    // Read on every resizeView call, so setting it between cases changes how the next request is
    // answered without making a new frame.
    Host mode = Host::kAccepts;
    // Every rect asked for, in call order; the test clears it per case, and kResizesThenRefuses
    // uses its size to tell the first call from the second.
    std::vector<ViewRect> requests;

    // The request is recorded before the answer is chosen, so refused and detaching calls are
    // counted too; the cast relies on the tests attaching this frame only to a DialbenchEditor.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override
    {
        requests.push_back(*r);
        auto* editor = static_cast<DialbenchEditor*>(view);
        switch (mode) {
        case Host::kAccepts: return kResultTrue;
        case Host::kAcceptsThroughOnSize: return view->onSize(r);
        case Host::kRefuses: return kResultFalse;
        // The first call applies the size through onSize and then refuses; the editor then asks
        // for its old size, 1200x940, which is refused without onSize, so the case expects exactly
        // two requests.
        case Host::kResizesThenRefuses:
            // The window already took the size before the host changed its mind.
            if (requests.size() == 1) view->onSize(r);
            return kResultFalse;
        // Closes the editor and drops its frame from inside the call, then reports success; the
        // case expects the size and preference kept, no CFrame and no overlay.
        case Host::kDetaches:
            editor->close();
            view->setFrame(nullptr);
            return kResultTrue;
        // Closes and reopens the editor headless from inside the call, so a new CFrame replaces
        // the one that held the overlay; the case expects zoom 1.5 and no overlay.
        case Host::kReattaches:
            editor->close();
            editor->open(nullptr, PlatformType::kHeadless);
            return kResultTrue;
        }
        // Every listed mode returns above; this answers any value outside them.
        return kResultFalse;
    }
    // Only IPlugFrame and FUnknown are answered with this object; any other id gets a null pointer
    // and kNoInterface.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The counts are fixed and nothing is deleted, because the frame is a member of the rig and
    // lives exactly as long as it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Depth-first, a view tested before its children, first match wins; a null container, such as a
// missing overlay, gives null, which callers pass on as "not found".
CView* findView(CViewContainer* container, const std::function<bool(CView*)>& match)
{
    if (!container) return nullptr;
    for (size_t i = 0; i < container->getNbViews(); ++i) {
        CView* view = container->getView(i);
        if (match(view)) return view;
        if (CView* inner = findView(view->asViewContainer(), match)) return inner;
    }
    return nullptr;
}

struct SettingsRig : EditorRig {
    void TearDown() override
    {
        // Detaches the fake frame so the editor keeps no pointer to `host` while EditorRig tears
        // the editor down.
        if (editor) editor->setFrame(nullptr);
        EditorRig::TearDown();
    }

    fs::path conf() const { return privateHome.preferenceFile(); }
    // Gives an empty string when the file is missing, which the case tables use to mean "no
    // preference written".
    std::string confText() const
    {
        std::ifstream in(conf(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeConf(const std::string& text)
    {
        // The parent folders are created first so a fresh private home can take a file.
        fs::create_directories(conf().parent_path());
        std::ofstream(conf(), std::ios::binary) << text;
    }

    CViewContainer* overlay() const
    {
        CFrame* f = frame();
        // Only the frame's topmost child can be the overlay, and only while it is also the frame's
        // modal view; no frame, no children or a non-modal top view give null.
        CView* top = f && f->getNbViews() ? f->getView(f->getNbViews() - 1) : nullptr;
        return top && f->getModalView() == top ? top->asViewContainer() : nullptr;
    }
    COptionMenu* sizeMenu() const
    {
        return dynamic_cast<COptionMenu*>(findView(overlay(), [](CView* v) {
            // Tag 1104 marks the size menu inside the overlay.
            return dynamic_cast<CControl*>(v) && static_cast<CControl*>(v)->getTag() == 1104;
        }));
    }
    CControl* overlayControl(int32 tag) const
    {
        // Null when there is no overlay or no control with `tag`; below, 1101 is the X button,
        // 1102 and 1103 the two tabs, and 1105 a control on the about page.
        return static_cast<CControl*>(findView(overlay(), [tag](CView* v) {
            auto* c = dynamic_cast<CControl*>(v);
            return c && c->getTag() == tag;
        }));
    }
    std::string status() const
    {
        auto* label = dynamic_cast<CTextLabel*>(findView(overlay(), [](CView* v) {
            // The status line is found by its exact rect; when absent the fixed text makes an
            // EXPECT_EQ failure show what was found.
            return dynamic_cast<CTextLabel*>(v) && v->getViewSize() == CRect(12, 174, 550, 211);
        }));
        return label ? label->getText() : "(no status line)";
    }
    void choose(int32 index)
    {
        // Sets the menu and calls valueChanged directly, as a user's selection would; index 1 is
        // 100%, 3 is 150%, 5 is 200%.
        COptionMenu* menu = sizeMenu();
        ASSERT_NE(menu, nullptr);
        menu->setValue(static_cast<float>(index));
        editor->valueChanged(menu);
    }

    FakePlugFrame host;
};

TEST_F(SettingsRig, SizeStepsFromThePreferenceFile)
{
    // The size is 1200x940 times the stored percent, e.g. 125 gives 1500x1175; lower-case names
    // still match, and 110, 0 or no file fall back to 1200x940.
    const struct {
        const char* file; // null: no file
        int32 width, height;
    } cases[] = {
        {nullptr, 1200, 940},
        {"[Graphics]\nSizePercent=75\n", 900, 705},
        {"[Graphics]\nSizePercent=100\n", 1200, 940},
        {"[graphics]\nsizepercent=125\n", 1500, 1175},
        {"[Graphics]\nSizePercent=150\n", 1800, 1410},
        {"[Graphics]\nSizePercent=175\n", 2100, 1645},
        {"[Graphics]\nSizePercent=200\n", 2400, 1880},
        {"[Graphics]\nSizePercent=110\n", 1200, 940},
        {"[Graphics]\nSizePercent=0\n", 1200, 940},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Removed before every case so an earlier case's file cannot decide this one; the error
        // for a missing file is ignored.
        fs::remove(conf(), ec);
        if (c.file) writeConf(c.file);
        ViewRect start(0, 0, 1200, 940);
        IPtr<DialbenchEditor> fresh = Steinberg::owned(new DialbenchEditor(controller.get(), &start));
        ViewRect size;
        // getSize is asked before any open, so the step comes from the file as the editor is
        // constructed.
        ASSERT_EQ(fresh->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), c.width) << (c.file ? c.file : "no file");
        EXPECT_EQ(size.getHeight(), c.height) << (c.file ? c.file : "no file");
    }
}

TEST_F(SettingsRig, HostSizingCallsHoldTheCurrentStep)
{
    writeConf("[Graphics]\nSizePercent=125\n");
    ViewRect start(0, 0, 1200, 940);
    editor = Steinberg::owned(new DialbenchEditor(controller.get(), &start));
    ViewRect proposed(10, 20, 50, 60);
    // The top-left stays and the size becomes the 125% step: 10 + 1500 = 1510 and 20 + 1175 =
    // 1195.
    EXPECT_EQ(editor->checkSizeConstraint(&proposed), kResultTrue);
    EXPECT_EQ(proposed.left, 10);
    EXPECT_EQ(proposed.top, 20);
    EXPECT_EQ(proposed.right, 1510);
    EXPECT_EQ(proposed.bottom, 1195);
    EXPECT_EQ(editor->checkSizeConstraint(nullptr), kInvalidArgument);

    writeConf("[Graphics]\nSizePercent=150\n");
    editor = Steinberg::owned(new DialbenchEditor(controller.get(), &start));
    ASSERT_TRUE(openEditor());
    ViewRect wrong(0, 0, 1200, 940);
    // A size other than the current 150% step is refused and the zoom stays 1.5; only 1800x1410 is
    // taken.
    EXPECT_EQ(editor->onSize(&wrong), kResultFalse);
    EXPECT_DOUBLE_EQ(frame()->getZoom(), 1.5);
    ViewRect right(0, 0, 1800, 1410);
    EXPECT_EQ(editor->onSize(&right), kResultTrue);
    ViewRect now;
    editor->getSize(&now);
    EXPECT_EQ(now.getWidth(), 1800);
    EXPECT_EQ(editor->onSize(nullptr), kResultFalse);
}

TEST_F(SettingsRig, ChoosingASizeAgainstEachHost)
{
    const struct {
        const char* what;
        std::optional<Host> host; // none: the host gave no IPlugFrame
        int requests;             // resizeView calls
        int32 width;              // view width afterwards
        double zoom;              // frame zoom afterwards (0: no frame)
        const char* preference;   // file content afterwards ("" none)
        const char* status;       // "": the overlay is gone
    } cases[] = {
        {"accepts", Host::kAccepts, 1, 1800, 1.5, "[Graphics]\nSizePercent=150\n",
         "View size saved for the next session."},
        {"accepts through onSize", Host::kAcceptsThroughOnSize, 1, 1800, 1.5, "[Graphics]\nSizePercent=150\n",
         "View size saved for the next session."},
        {"refuses", Host::kRefuses, 1, 1200, 1.0, "", "The host did not accept this window size."},
        {"resizes, then refuses: asked for the old size back", Host::kResizesThenRefuses, 2, 1200, 1.0, "",
         "The host did not accept this window size."},
        {"no host frame", std::nullopt, 0, 1200, 1.0, "", "The host did not accept this window size."},
        {"detaches inside the call", Host::kDetaches, 1, 1800, 0.0, "[Graphics]\nSizePercent=150\n", ""},
        {"reattaches inside the call", Host::kReattaches, 1, 1800, 1.5, "[Graphics]\nSizePercent=150\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(conf(), ec);
        host.requests.clear();
        // The old editor is closed before being replaced so each case starts from a newly opened
        // CFrame.
        editor->close();
        editor = Steinberg::owned(new DialbenchEditor(controller.get(), nullptr));
        ASSERT_TRUE(openEditor());
        // Without setFrame the editor has no IPlugFrame, so no request is made and the choice is
        // reported as refused.
        if (c.host) {
            host.mode = *c.host;
            editor->setFrame(&host);
        }
        editor->showSettingsOverlay();
        ASSERT_NE(sizeMenu(), nullptr);
        choose(3); // 150%

        ASSERT_EQ(static_cast<int>(host.requests.size()), c.requests);
        if (c.requests > 0) {
            EXPECT_EQ(host.requests[0].getWidth(), 1800);
            EXPECT_EQ(host.requests[0].getHeight(), 1410);
        }
        if (c.requests > 1) {
            EXPECT_EQ(host.requests[1].getWidth(), 1200);
            EXPECT_EQ(host.requests[1].getHeight(), 940);
        }
        ViewRect now;
        editor->getSize(&now);
        EXPECT_EQ(now.getWidth(), c.width);
        // Index 3 is the 150% step; any width other than 1800 means the editor stayed at index 1.
        EXPECT_EQ(editor->viewSizeIndex(), c.width == 1800 ? 3 : 1);
        if (c.zoom == 0.0) {
            EXPECT_EQ(frame(), nullptr);
        } else {
            ASSERT_NE(frame(), nullptr);
            EXPECT_DOUBLE_EQ(frame()->getZoom(), c.zoom);
        }
        EXPECT_EQ(confText(), c.preference);
        // An empty expected status means the overlay must be gone; otherwise the menu must show
        // the index now in effect.
        if (*c.status) {
            EXPECT_EQ(status(), c.status);
            EXPECT_EQ(static_cast<int32>(sizeMenu()->getValue()), editor->viewSizeIndex());
        } else {
            EXPECT_EQ(overlay(), nullptr);
        }
        // The frame is dropped before the next case changes host.mode and replaces the editor.
        editor->setFrame(nullptr);
    }
    // The accepted size comes back with the next editor.
    writeConf("[Graphics]\nSizePercent=150\n");
    IPtr<DialbenchEditor> next = Steinberg::owned(new DialbenchEditor(controller.get(), nullptr));
    // A new editor reads the saved 150% and starts at index 3 before it is opened.
    EXPECT_EQ(next->viewSizeIndex(), 3);
}

TEST_F(SettingsRig, SameSizeSavesAgainAndAnUnwritableFolderSaysSo)
{
    ASSERT_TRUE(openEditor());
    editor->setFrame(&host);
    editor->showSettingsOverlay();
    // Choosing the current size asks the host for nothing but still rewrites the file, here with
    // 100.
    choose(1); // the size in effect
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(confText(), "[Graphics]\nSizePercent=100\n");
    EXPECT_EQ(status(), "View size saved for the next session.");

    // A file where the preference folder should be.
    fs::remove_all(privateHome.config() / "Larkvane");
    // A plain file where the folder belongs makes the save fail; the resize to 200% is still
    // applied and the status says the save failed.
    std::ofstream(privateHome.config() / "Larkvane") << "in the way";
    choose(5);
    EXPECT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(editor->viewSizeIndex(), 5);
    EXPECT_DOUBLE_EQ(frame()->getZoom(), 2.0);
    EXPECT_EQ(status(), "Size applied. Could not save the preference file.");
}

TEST_F(SettingsRig, OverlayPagesSessionAndClose)
{
    ASSERT_TRUE(openEditor());
    editor->showSettingsOverlay();
    CViewContainer* first = overlay();
    ASSERT_NE(first, nullptr);
    // A second call while the overlay is up keeps the same container instead of building another.
    editor->showSettingsOverlay(); // ignored while open
    EXPECT_EQ(overlay(), first);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(static_cast<int32>(sizeMenu()->getValue()), 1);
    EXPECT_EQ(sizeMenu()->getNbEntries(), 6);
    EXPECT_EQ(sizeMenu()->getEntry(0)->getTitle(), "75%");
    EXPECT_EQ(sizeMenu()->getEntry(5)->getTitle(), "200%");

    CControl* graphicsTab = overlayControl(1102);
    CControl* aboutTab = overlayControl(1103);
    CView* graphicsPage = sizeMenu()->getParentView();
    CView* aboutPage = overlayControl(1105)->getParentView();
    // Upper case G or A marks a visible page and the digits are the two tab values, so "Ga10" is
    // the graphics page shown with its tab on.
    auto state = [&] {
        return std::string(graphicsPage->isVisible() ? "G" : "g") + (aboutPage->isVisible() ? "A" : "a") +
               (graphicsTab->getValue() > 0.5f ? "1" : "0") + (aboutTab->getValue() > 0.5f ? "1" : "0");
    };
    EXPECT_EQ(state(), "Ga10");
    editor->valueChanged(aboutTab);
    EXPECT_EQ(state(), "gA01");
    editor->valueChanged(graphicsTab);
    EXPECT_EQ(state(), "Ga10");

    // The editor behind does not react while the overlay is up.
    press(166, 300);
    release(166, 300);
    EXPECT_EQ(handler.count('b'), 0);

    // The X button ends the session; closing the editor with an overlay open too.
    editor->valueChanged(overlayControl(1101));
    EXPECT_EQ(overlay(), nullptr);
    editor->showSettingsOverlay();
    ASSERT_NE(overlay(), nullptr);
    // Closing the editor with the overlay up leaves none after reopening, and it can be shown
    // again.
    editor->close();
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(overlay(), nullptr);
    editor->showSettingsOverlay();
    EXPECT_NE(overlay(), nullptr);
}

} // namespace
