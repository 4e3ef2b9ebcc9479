#include "viewframework/linux/FileDialog.h"

#include <utility>

#include <sys/stat.h>

namespace VSTGUI {
namespace Linux {

namespace {

// PATH_MAX plus room: anything longer is not a path we asked for.
constexpr size_t kMaxOutput = 8192;
constexpr size_t kMaxPath = 4096;
// After the dialog closed its output, how long to keep reaping on ticks
// before the child is stopped for good.
constexpr uint64_t kReapIntervalMs = 10;
constexpr int kReapTicks = 300;

// Descriptions and extensions go into filter texts whose syntax
// uses '|', '(' and ')' and newlines; those and control characters are dropped.
std::string cleanFilterText(const std::string& text, bool extension)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '|' || c == '(' || c == ')' || c == '*') continue;
        if (extension && (c == ' ' || c == '/' || c == '.')) continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string startPath(const FileDialogRequest& r)
{
    if (r.style == FileDialogStyle::Save && !r.defaultSaveName.empty())
        return joinPath(r.initialDirectory, r.defaultSaveName);
    if (r.initialDirectory.empty()) return {};
    // A trailing slash makes both programs open the folder itself.
    return joinPath(r.initialDirectory, "");
}

bool hasExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    // ".hidden" has no extension; "name." has an empty one, treated as none.
    return dot != std::string::npos && dot != 0 && dot + 1 < name.size();
}

// The name for a question's text: valid UTF-8 as it is, other bytes as U+FFFD
// (the dialogs want UTF-8 text; the path itself is never passed this way).
std::string displayName(const std::string& bytes)
{
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t length = c < 0x80                   ? 1
                        : (c >= 0xC2 && c <= 0xDF) ? 2
                        : (c >= 0xE0 && c <= 0xEF) ? 3
                        : (c >= 0xF0 && c <= 0xF4) ? 4
                                                   : 0;
        bool ok = length > 0 && c >= 0x20 && c != 0x7F && i + length <= bytes.size();
        for (size_t k = 1; ok && k < length; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok && length == 3) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        } else if (ok && length == 4) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (ok) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

FileDialogProgram findFileDialogProgram()
{
    if (programOnPath("zenity")) return FileDialogProgram::Zenity;
    if (programOnPath("kdialog")) return FileDialogProgram::KDialog;
    return FileDialogProgram::None;
}

std::vector<std::string> fileDialogArguments(FileDialogProgram program, const FileDialogRequest& r)
{
    std::vector<std::string> args;
    const std::string start = startPath(r);
    std::vector<std::pair<std::string, std::string>> filters;
    if (r.style != FileDialogStyle::Directory) {
        for (const auto& f : r.filters) {
            std::string ext = cleanFilterText(f.extension, true);
            if (ext.empty()) continue;
            std::string desc = cleanFilterText(f.description, false);
            filters.emplace_back(desc.empty() ? ext : desc, "*." + ext);
        }
    }
    if (program == FileDialogProgram::Zenity) {
        args.push_back("zenity");
        args.push_back("--file-selection");
        if (r.style == FileDialogStyle::Save) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
        } else if (r.style == FileDialogStyle::Directory) {
            args.push_back("--directory");
        }
        if (!r.title.empty()) args.push_back("--title=" + r.title);
        if (!start.empty()) args.push_back("--filename=" + start);
        for (const auto& f : filters) args.push_back("--file-filter=" + f.first + " | " + f.second);
        if (r.parentWindow) args.push_back("--attach=" + std::to_string(r.parentWindow));
    } else if (program == FileDialogProgram::KDialog) {
        args.push_back("kdialog");
        const char* mode = r.style == FileDialogStyle::Save        ? "--getsavefilename="
                           : r.style == FileDialogStyle::Directory ? "--getexistingdirectory="
                                                                   : "--getopenfilename=";
        args.push_back(mode + start);
        if (!r.title.empty()) args.push_back("--title=" + r.title);
        if (r.parentWindow) args.push_back("--attach=" + std::to_string(r.parentWindow));
        // kdialog takes its filter as the one positional argument; it cannot
        // start with '-' since it starts with a description or "*.".
        if (!filters.empty()) {
            std::string filterText;
            for (const auto& f : filters) {
                if (!filterText.empty()) filterText += "\n";
                filterText += f.first + " (" + f.second + ")";
            }
            args.push_back(filterText);
        }
    }
    return args;
}

std::string chosenFilePath(const std::string& output, int exitCode, const FileDialogRequest& r)
{
    if (exitCode != 0 || output.empty() || output.size() > kMaxOutput) return {};
    std::string path = output;
    if (path.back() == '\n') path.pop_back();
    if (path.empty() || path.size() > kMaxPath || path.front() != '/') return {};
    if (path.find('\n') != std::string::npos || path.find('\0') != std::string::npos) return {};
    if (r.style != FileDialogStyle::Directory && path.back() == '/') return {};
    if (r.style == FileDialogStyle::Save && !r.defaultExtension.empty() && !hasExtension(path)) {
        const std::string ext = cleanFilterText(r.defaultExtension, true);
        if (!ext.empty()) {
            if (path.back() == '.') path.pop_back();
            path += "." + ext;
        }
    }
    return path;
}

FileDialogOutcome fileDialogOutcome(const std::string& output, int exitCode, const FileDialogRequest& r)
{
    if (exitCode == 1) return FileDialogOutcome::Cancelled;
    return chosenFilePath(output, exitCode, r).empty() ? FileDialogOutcome::Failed
                                                       : FileDialogOutcome::Chosen;
}

std::vector<std::string> overwriteQuestionArguments(FileDialogProgram program, const FileDialogRequest& r,
                                                    const std::string& output, const std::string& chosenPath)
{
    if (r.style != FileDialogStyle::Save || chosenPath.empty()) return {};
    std::string typed = output;
    if (!typed.empty() && typed.back() == '\n') typed.pop_back();
    // The dialog asked about the name it returned; only a name we extended is new to it.
    if (typed == chosenPath) return {};
    struct stat st {};
    if (::lstat(chosenPath.c_str(), &st) != 0) return {};
    const std::string text = "A file named \u201C" + displayName(fileNameOf(chosenPath)) +
                             "\u201D already exists. Do you want to replace it?";
    std::vector<std::string> args;
    if (program == FileDialogProgram::Zenity) {
        args = {"zenity", "--question", "--no-markup", "--default-cancel", "--text=" + text};
        if (!r.title.empty()) args.push_back("--title=" + r.title);
        if (r.parentWindow) args.push_back("--attach=" + std::to_string(r.parentWindow));
    } else if (program == FileDialogProgram::KDialog) {
        args = {"kdialog", "--warningyesno=" + text};
        if (!r.title.empty()) args.push_back("--title=" + r.title);
        if (r.parentWindow) args.push_back("--attach=" + std::to_string(r.parentWindow));
    }
    return args;
}

FileDialogSession::~FileDialogSession() { cancel(); }

bool FileDialogSession::start(std::shared_ptr<RunLoop> runLoop, FileDialogProgram program,
                              const FileDialogRequest& r, Done callback)
{
    cancel();
    if (!runLoop || !runLoop->active() || program == FileDialogProgram::None) return false;
    loop = std::move(runLoop);
    if (!startChild(fileDialogArguments(program, r))) {
        loop = nullptr;
        return false;
    }
    loop->addClient(this);
    this->program = program;
    request = r;
    done = std::move(callback);
    questionPath.clear();
    return true;
}

bool FileDialogSession::startChild(const std::vector<std::string>& argv)
{
    if (!child.start(argv, ChildProcess::Output::Pipe)) return false;
    if (!loop->registerEventHandler(child.outputFd(), this)) {
        child.terminate();
        return false;
    }
    output.clear();
    outputClosed = false;
    timerRegistered = false;
    ticksAfterOutput = 0;
    return true;
}

void FileDialogSession::onEvent()
{
    if (outputClosed || !loop) return;
    if (child.readOutput(output, kMaxOutput)) return;
    // End of output: the dialog is closing. Reap now or on the next ticks.
    outputClosed = true;
    loop->unregisterEventHandler(this);
    if (child.poll()) {
        finish(); // last use of this object
        return;
    }
    timerRegistered = loop->registerTimer(kReapIntervalMs, this);
    if (!timerRegistered) {
        child.terminate();
        finish();
    }
}

void FileDialogSession::onTimer()
{
    if (!loop) return;
    ++ticksAfterOutput;
    if (!child.poll()) {
        if (ticksAfterOutput < kReapTicks) return;
        child.terminate();
    }
    finish(); // last use of this object
}

void FileDialogSession::finish()
{
    std::string path;
    FileDialogOutcome outcome;
    if (!questionPath.empty()) {
        // The answer to the overwrite question: yes saves, no cancels.
        const int code = child.exitCode();
        outcome = code == 0   ? FileDialogOutcome::Chosen
                  : code == 1 ? FileDialogOutcome::Cancelled
                              : FileDialogOutcome::Failed;
        if (outcome == FileDialogOutcome::Chosen) path = questionPath;
        questionPath.clear();
    } else {
        path = chosenFilePath(output, child.exitCode(), request);
        outcome = fileDialogOutcome(output, child.exitCode(), request);
        const std::vector<std::string> question = overwriteQuestionArguments(program, request, output, path);
        if (!question.empty()) {
            if (timerRegistered) loop->unregisterTimer(this);
            timerRegistered = false;
            if (startChild(question)) {
                questionPath = path;
                return;
            }
            // The question cannot be asked: nothing is replaced unasked.
            path.clear();
            outcome = FileDialogOutcome::Failed;
        }
    }
    Done callback = std::move(done);
    detach();
    // The callback may start a new dialog on this very session or release
    // its owner; nothing of this object is touched after it.
    if (callback) callback(path, outcome);
}

void FileDialogSession::detach()
{
    if (!loop) return;
    auto l = std::move(loop);
    loop = nullptr;
    l->unregisterEventHandler(this);
    if (timerRegistered) l->unregisterTimer(this);
    timerRegistered = false;
    l->removeClient(this);
    done = nullptr;
}

void FileDialogSession::cancel()
{
    detach();
    child.terminate();
    output.clear();
    questionPath.clear();
}

void FileDialogSession::runLoopShutdown()
{
    // The loop already took back our registrations.
    timerRegistered = false;
    loop = nullptr;
    done = nullptr;
    child.terminate();
    // Last use of this object: the handler may release its owner.
    auto handler = std::move(abandoned);
    abandoned = nullptr;
    if (handler) handler();
}

} // namespace Linux
} // namespace VSTGUI
