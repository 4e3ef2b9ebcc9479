#pragma once
// The system's file dialog on Linux: zenity, or kdialog when zenity is not
// installed, started as a child process without a shell. A session runs one
// dialog asynchronously on the host's run loop: the dialog's standard output
// is read from a descriptor handler, the child is reaped on later ticks, and
// the result arrives through a callback while the host's own user interface
// kept running.

#include "viewframework/linux/ChildProcess.h"
#include "viewframework/linux/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {
namespace Linux {

enum class FileDialogStyle { Open, Save, Directory };
enum class FileDialogProgram { None, Zenity, KDialog };

struct FileDialogFilter {
    std::string description; // "KVX7 preset"
    std::string extension;   // "vstpreset", without the dot
};

struct FileDialogRequest {
    FileDialogStyle style = FileDialogStyle::Open;
    std::string title;
    std::string initialDirectory;
    std::string defaultSaveName;
    std::vector<FileDialogFilter> filters;
    // Appended (with a dot) to a saved name that has no extension.
    std::string defaultExtension;
    // X11 window the dialog is made transient for; 0 for none.
    uint32_t parentWindow = 0;
};

// zenity when it is on PATH, else kdialog, else None.
FileDialogProgram findFileDialogProgram();

// The argument vector, program name first. Every value is part of its own
// `--option=value` argument, so nothing a user typed can become an option.
std::vector<std::string> fileDialogArguments(FileDialogProgram program, const FileDialogRequest& request);

// The chosen path from the dialog's output and exit code, or the empty text
// when nothing usable was chosen: the dialog must have succeeded and printed
// one absolute path on one line (one trailing newline allowed), without NUL
// bytes. For a save, the default extension is appended to a name without one.
std::string chosenFilePath(const std::string& output, int exitCode, const FileDialogRequest& request);

// How a dialog ended. Both programs exit with 1 when the user cancels or
// closes the dialog; any other status but 0 (a refused argument, a crash, a
// missing display), or an answer that is not one usable path, is a failure
// the user must be told about.
enum class FileDialogOutcome { Chosen, Cancelled, Failed };
FileDialogOutcome fileDialogOutcome(const std::string& output, int exitCode,
                                    const FileDialogRequest& request);

// A saved name typed without the extension gets it appended after the dialog
// closed, so the dialog's own overwrite question never saw that file. When
// the extended path names an existing file, the question is asked here: the
// argument vector of a yes/no question naming the file (exit 0 for yes, 1
// for no), or an empty vector when no question is needed.
std::vector<std::string> overwriteQuestionArguments(FileDialogProgram program,
                                                    const FileDialogRequest& request,
                                                    const std::string& output, const std::string& chosenPath);

class FileDialogSession final : private IEventHandler, private ITimerHandler, private IRunLoopClient {
public:
    // Called once with the chosen path, or with the empty text on cancel or
    // failure (`outcome` tells which). Not called after `cancel` or when the
    // run loop shuts down.
    using Done = std::function<void(const std::string& path, FileDialogOutcome outcome)>;

    FileDialogSession() = default;
    ~FileDialogSession();
    FileDialogSession(const FileDialogSession&) = delete;
    FileDialogSession& operator=(const FileDialogSession&) = delete;

    // Starts the dialog; false when the loop is missing or shut down or the
    // program cannot be started.
    bool start(std::shared_ptr<RunLoop> loop, FileDialogProgram program, const FileDialogRequest& request,
               Done done);
    // Closes a dialog still open (the child is stopped and reaped) without
    // calling `done`.
    void cancel();
    bool running() const { return loop != nullptr; }
    // Called (instead of `done`) when the run loop shuts down under a
    // running dialog, after the dialog was stopped.
    void setAbandonHandler(std::function<void()> handler) { abandoned = std::move(handler); }
    // The child's process id while it runs (tests).
    int processId() const { return child.processId(); }

private:
    void onEvent() override;
    void onTimer() override;
    void runLoopShutdown() override;
    // Hands the result to the callback; the caller must not touch the
    // object afterwards (the callback may have released it).
    void finish();
    void detach();
    bool startChild(const std::vector<std::string>& argv);

    std::shared_ptr<RunLoop> loop;
    ChildProcess child;
    FileDialogRequest request;
    Done done;
    std::function<void()> abandoned;
    std::string output;
    // The overwrite question is up for this path.
    std::string questionPath;
    FileDialogProgram program = FileDialogProgram::None;
    bool outputClosed = false;
    bool timerRegistered = false;
    int ticksAfterOutput = 0;
};

} // namespace Linux
} // namespace VSTGUI
