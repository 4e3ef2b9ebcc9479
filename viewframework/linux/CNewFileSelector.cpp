/*
 * Selects files on Linux through an external dialog program, and holds the platform-neutral
 * bookkeeping of CNewFileSelector. create uses a factory set with setFactory if there is one;
 * otherwise it makes a LinuxFileSelector for the program findFileDialogProgram reports. An
 * asynchronous run holds references to the selector and its delegate from begin until finish
 * delivers the result or abandon drops it without notifying anyone. runModal instead spawns the
 * program and blocks until it exits. Only one asynchronous run may be active at a time.
 */
#include "viewframework/CNewFileSelector.h"

#include "viewframework/CFrame.h"
#include "viewframework/linux/FileDialog.h"
#include "viewframework/linux/RunLoop.h"

#include <cerrno>
#include <poll.h>

namespace VSTGUI {

namespace {

CNewFileSelector::Factory& factory()
{
    static CNewFileSelector::Factory f;
    return f;
}

// Null C strings become empty strings, so the fields always hold valid text.
std::string orEmpty(UTF8StringPtr s) { return s ? s : ""; }

Linux::FileDialogStyle dialogStyle(CNewFileSelector::Style s)
{
    switch (s) {
    case CNewFileSelector::kSelectSaveFile: return Linux::FileDialogStyle::Save;
    case CNewFileSelector::kSelectDirectory: return Linux::FileDialogStyle::Directory;
    // Every style other than save and directory maps to an open dialog.
    default: return Linux::FileDialogStyle::Open;
    }
}

// zenity or kdialog as a child process, its output read on the frame's run
// loop (or, for runModal, waited for here).
class LinuxFileSelector final : public CNewFileSelector {
public:
    LinuxFileSelector(CFrame* parent, Style style, Linux::FileDialogProgram p)
        : CNewFileSelector(parent, style), program(p)
    {}

private:
    Linux::FileDialogRequest request() const
    {
        Linux::FileDialogRequest r;
        r.style = dialogStyle(getStyle());
        r.title = getTitle();
        r.initialDirectory = getInitialDirectory();
        r.defaultSaveName = getDefaultSaveName();
        for (const auto& e : getFileExtensions()) r.filters.push_back({e.getDescription(), e.getExtension()});
        // The default extension must be among the filters; when it is missing it is put first, so
        // filters txt and wav with default flac become flac, txt, wav.
        if (const CFileExtension* d = getDefaultExtension()) {
            r.defaultExtension = d->getExtension();
            bool listed = false;
            for (const auto& f : r.filters) listed = listed || f.extension == r.defaultExtension;
            if (!listed) r.filters.insert(r.filters.begin(), {d->getDescription(), d->getExtension()});
        }
        // Only a frame embedded by X11 window id passes its handle as the dialog's parent window;
        // any other frame leaves parentWindow at the request's default.
        if (CFrame* f = getFrame())
            if (IPlatformFrame* pf = f->getPlatformFrame())
                if (pf->getPlatformType() == PlatformType::kX11EmbedWindowID)
                    r.parentWindow =
                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pf->getPlatformHandle()));
        return r;
    }

    bool startDialog() override
    {
        auto loop = Linux::RunLoop::forOwner(getFrame());
        if (!loop) return false;
        // When the session gives up without a result, abandon releases the run's references
        // without calling the callback or the delegate.
        session.setAbandonHandler([this] { abandon(); });
        return session.start(std::move(loop), program, request(),
                             [this](const std::string& path, Linux::FileDialogOutcome outcome) {
                                 std::vector<std::string> files;
                                 // An empty path gives an empty list; only the Failed outcome
                                 // marks the run as failed.
                                 if (!path.empty()) files.push_back(path);
                                 finish(std::move(files), outcome == Linux::FileDialogOutcome::Failed);
                             });
    }

    void stopDialog() override { session.cancel(); }

    // Runs a program to its end; false when it cannot start.
    static bool runToEnd(const std::vector<std::string>& argv, std::string& output, int& exitCode)
    {
        Linux::ChildProcess child;
        if (!child.start(argv, Linux::ChildProcess::Output::Pipe)) return false;
        for (;;) {
            // Blocks until the pipe is readable or closed; readOutput keeps at most 8192 bytes and
            // returns false at end of output, which ends the loop.
            pollfd p{child.outputFd(), POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
            if (!child.readOutput(output, 8192)) break;
        }
        while (!child.poll()) ::poll(nullptr, 0, 5);
        // The loop just before waits in 5 ms steps until the child is reaped, so the exit code is
        // final here.
        exitCode = child.exitCode();
        return true;
    }

    bool runDialogModal(std::vector<std::string>& files) override
    {
        const Linux::FileDialogRequest r = request();
        std::string output;
        int exitCode = -1;
        if (!runToEnd(Linux::fileDialogArguments(program, r), output, exitCode)) return false;
        if (Linux::fileDialogOutcome(output, exitCode, r) == Linux::FileDialogOutcome::Failed) return false;
        const std::string path = Linux::chosenFilePath(output, exitCode, r);
        const auto question = Linux::overwriteQuestionArguments(program, r, output, path);
        // A non-empty argument list asks the user to confirm the path. Exit 0 goes on with the
        // path, and exit 1 ends the run successfully with no file. Any other answer, or a question
        // that cannot start, counts as failure.
        if (!question.empty()) {
            std::string ignored;
            int answer = -1;
            if (!runToEnd(question, ignored, answer) || (answer != 0 && answer != 1)) return false;
            if (answer != 0) return true;
        }
        if (!path.empty()) files.push_back(path);
        return true;
    }

    Linux::FileDialogProgram program;
    Linux::FileDialogSession session;
};

} // namespace

CFileExtension::CFileExtension(UTF8StringPtr d, UTF8StringPtr e, UTF8StringPtr m, int32_t mac,
                               UTF8StringPtr u)
    : description(orEmpty(d)), extension(orEmpty(e)), mimeType(orEmpty(m)), uti(orEmpty(u)), macType(mac)
{}

bool CFileExtension::operator==(const CFileExtension& o) const
{
    // The description takes no part, so two extensions that differ only in label compare equal.
    return extension == o.extension && mimeType == o.mimeType && uti == o.uti && macType == o.macType;
}

CNewFileSelector* CNewFileSelector::create(CFrame* parent, Style style)
{
    // A factory set with setFactory replaces the Linux dialog entirely, even when the factory
    // returns null.
    if (factory()) return factory()(parent, style);
    const Linux::FileDialogProgram program = Linux::findFileDialogProgram();
    // Null when neither dialog program is available.
    if (program == Linux::FileDialogProgram::None) return nullptr;
    return new LinuxFileSelector(parent, style, program);
}

void CNewFileSelector::setFactory(Factory f) { factory() = std::move(f); }

CNewFileSelector::CNewFileSelector(CFrame* parent, Style s) : frame(parent), style(s) {}

CNewFileSelector::~CNewFileSelector() = default;

void CNewFileSelector::setTitle(const std::string& t) { title = t; }
void CNewFileSelector::setInitialDirectory(const std::string& p) { initialDirectory = p; }
void CNewFileSelector::setDefaultSaveName(const std::string& n) { defaultSaveName = n; }
void CNewFileSelector::setDefaultExtension(const CFileExtension& e)
{
    defaultExtension = std::make_unique<CFileExtension>(e);
}
void CNewFileSelector::addFileExtension(const CFileExtension& e) { extensions.push_back(e); }

UTF8StringPtr CNewFileSelector::getSelectedFile(uint32_t index) const
{
    // An index out of range gives null.
    return index < result.size() ? result[index].c_str() : nullptr;
}

bool CNewFileSelector::run(CallbackFunc&& f) { return begin(std::move(f), nullptr); }

bool CNewFileSelector::run(CBaseObject* d) { return begin(nullptr, d); }

bool CNewFileSelector::begin(CallbackFunc&& f, CBaseObject* d)
{
    // A second run while one is active is refused and leaves the first run untouched.
    if (running) return false;
    result.clear();
    dialogFailed = false;
    callback = std::move(f);
    delegate = d;
    if (delegate) delegate->remember();
    // The selector keeps itself until the dialog is over.
    remember();
    // running is set before startDialog so that a finish or abandon reached during it is accepted;
    // on failure endRun drops the references taken above.
    running = true;
    if (startDialog()) return true;
    running = false;
    endRun();
    return false;
}

void CNewFileSelector::finish(std::vector<std::string> files, bool failed)
{
    if (!running) return;
    running = false;
    result = std::move(files);
    dialogFailed = failed;
    // hold keeps the selector alive through the callback and the notification, since the forget at
    // the end may release the last reference.
    SharedPointer<CNewFileSelector> hold(this);
    // Callback and delegate are taken out before they are used, so a callback that starts a new
    // run keeps its own callback and delegate afterwards.
    CallbackFunc f = std::move(callback);
    callback = nullptr;
    CBaseObject* d = delegate;
    delegate = nullptr;
    if (f) f(this);
    if (d) {
        d->notify(this, kSelectEndMessage);
        d->forget();
    }
    forget(); // the run's own reference
}

void CNewFileSelector::abandon()
{
    if (!running) return;
    running = false;
    endRun();
}

void CNewFileSelector::endRun()
{
    callback = nullptr;
    if (CBaseObject* d = delegate) {
        delegate = nullptr;
        d->forget();
    }
    forget();
}

void CNewFileSelector::cancel()
{
    if (!running) return;
    // Keeps the selector alive while stopDialog and abandon run, since abandon's forget may
    // release the last reference.
    SharedPointer<CNewFileSelector> hold(this);
    stopDialog();
    abandon();
}

bool CNewFileSelector::runModal()
{
    if (running) return false;
    result.clear();
    dialogFailed = false;
    std::vector<std::string> files;
    // A failure here sets dialogFailed; choosing nothing returns false with dialogFailed still
    // false.
    if (!runDialogModal(files)) {
        dialogFailed = true;
        return false;
    }
    result = std::move(files);
    return !result.empty();
}

} // namespace VSTGUI
