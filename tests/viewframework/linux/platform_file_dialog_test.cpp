// The Linux file dialog: argument vectors for zenity and kdialog, the check
// of the chosen path, and asynchronous sessions on a host run loop against
// stub programs (no real dialog, no shell in between).

#include "platform_stub_programs.h"

#include "sdklayer/vstguieditor/HostRunLoop.h"
#include "tools/editorhost/PollRunLoop.h"
#include "viewframework/linux/FileDialog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sys/wait.h>

using namespace VSTGUI::Linux;
using platformtest::StubPrograms;

namespace {

// Builds a save request that fills every field the argument builders read: a title, a folder plus
// a default name, one filter, a default extension and a nonzero parent window. The tests copy it
// and change single fields, so each difference in the expected vectors traces back to one field.
FileDialogRequest saveRequest()
{
    FileDialogRequest r;
    r.style = FileDialogStyle::Save;
    r.title = "Save KVX7 preset";
    r.initialDirectory = "/home/user/presets";
    r.defaultSaveName = "KVX7.vstpreset";
    r.filters = {{"KVX7 preset", "vstpreset"}};
    r.defaultExtension = "vstpreset";
    // A nonzero parent window becomes the last "--attach=" option for both programs. The open
    // variant below sets it to 0, and the option then disappears from both vectors.
    r.parentWindow = 4194313;
    return r;
}

bool zombieFree(pid_t pid)
{
    // Reaped children are gone: waitpid reports no such child.
    errno = 0;
    // The call fails with ECHILD only once the child has been collected. A child that is still
    // running returns 0 here, and an unreaped zombie returns its pid, so the check is true only
    // after the session reaped the dialog.
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Pairs a poll-based host loop with the HostRunLoop adapter created over it. Tests drive time
// through host (runUntil, runFor) and hand loop to sessions and selectors. host is declared first
// because members are built in order, and create needs it.
struct Loop {
    Steinberg::IPtr<Larkvane::PollRunLoop> host = Steinberg::owned(new Larkvane::PollRunLoop());
    std::shared_ptr<Larkvane::HostRunLoop> loop = Larkvane::HostRunLoop::create(host);
};

} // namespace

// Whole vectors are compared, so the order of the options and the absence of unrequested options
// are checked too, not just their presence.
TEST(FileDialogArguments, ZenityAndKDialogVectorsAreExact)
{
    const FileDialogRequest save = saveRequest();
    // For a save, zenity gets the folder and default name joined by '/' in one --filename, and the
    // filter as "name | *.ext". kdialog instead puts the path into --getsavefilename and passes
    // the filter as a trailing positional "name (*.ext)".
    EXPECT_EQ(
        fileDialogArguments(FileDialogProgram::Zenity, save),
        (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                  "--title=Save KVX7 preset", "--filename=/home/user/presets/KVX7.vstpreset",
                                  "--file-filter=KVX7 preset | *.vstpreset", "--attach=4194313"}));
    EXPECT_EQ(fileDialogArguments(FileDialogProgram::KDialog, save),
              (std::vector<std::string>{"kdialog", "--getsavefilename=/home/user/presets/KVX7.vstpreset",
                                        "--title=Save KVX7 preset", "--attach=4194313",
                                        "KVX7 preset (*.vstpreset)"}));

    // Three changes are traced here. The open style drops --save and --confirm-overwrite. The
    // cleared title drops --title. The zero parent drops --attach. The filename becomes the folder
    // with a trailing '/', without the save name.
    FileDialogRequest open = save;
    open.style = FileDialogStyle::Open;
    open.parentWindow = 0;
    open.title.clear();
    EXPECT_EQ(fileDialogArguments(FileDialogProgram::Zenity, open),
              (std::vector<std::string>{"zenity", "--file-selection", "--filename=/home/user/presets/",
                                        "--file-filter=KVX7 preset | *.vstpreset"}));
    EXPECT_EQ(fileDialogArguments(FileDialogProgram::KDialog, open),
              (std::vector<std::string>{"kdialog", "--getopenfilename=/home/user/presets/",
                                        "KVX7 preset (*.vstpreset)"}));

    // Values that look like options or shell stay inside their own argument.
    FileDialogRequest odd = save;
    // Each value is appended after its option's '=', so a leading "--" cannot become an option of
    // its own. Because arguments go to the program as a vector, $(...) and the quotes reach it
    // unexpanded.
    odd.initialDirectory = "--help $(touch x) 'q' \"d\"";
    odd.defaultSaveName = "-n.vstpreset";
    odd.title = "--version";
    const auto args = fileDialogArguments(FileDialogProgram::Zenity, odd);
    // Indexes 4 and 5 are the title and filename slots of the zenity save vector checked above.
    EXPECT_EQ(args[4], "--title=--version");
    EXPECT_EQ(args[5], "--filename=--help $(touch x) 'q' \"d\"/-n.vstpreset");
}

// chosenFilePath reads the program's standard output together with its exit code and the request.
// Anything it does not accept comes back as an empty string, which is what every rejected case
// expects.
TEST(FileDialogResult, OnlyOneAbsoluteLineIsAccepted)
{
    const FileDialogRequest save = saveRequest();
    FileDialogRequest open = save;
    open.style = FileDialogStyle::Open;
    struct Case {
        const char* what;
        std::string output;
        int exitCode;
        const FileDialogRequest* request;
        std::string expected;
    };
    // The explicit length 17 keeps the embedded NUL. Built from a plain C string, the value would
    // stop at the NUL and read "/a/b".
    const std::string nul("/a/b\0c.vstpreset\n", 17);
    // Save appends ".vstpreset" when the last path component has no dot. A trailing dot gets only
    // "vstpreset", so "/a/Lead." becomes "/a/Lead.vstpreset". Another extension is kept, and a dot
    // in a folder name does not count. A nonzero exit, a relative path, a second line, a NUL, a
    // trailing '/', an empty line or a 5001-character path each yield "".
    const Case cases[] = {
        {"chosen", "/a/Lead Fizz.vstpreset\n", 0, &save, "/a/Lead Fizz.vstpreset"},
        {"no newline", "/a/x.vstpreset", 0, &save, "/a/x.vstpreset"},
        {"no extension gets one", "/a/Lead Fizz\n", 0, &save, "/a/Lead Fizz.vstpreset"},
        {"trailing dot", "/a/Lead.\n", 0, &save, "/a/Lead.vstpreset"},
        {"other extension kept", "/a/Lead.fxp\n", 0, &save, "/a/Lead.fxp"},
        {"dot in folder only", "/a.b/Lead\n", 0, &save, "/a.b/Lead.vstpreset"},
        {"open never appends", "/a/Lead\n", 0, &open, "/a/Lead"},
        {"cancel", "", 1, &save, ""},
        {"failed with output", "/a/x.vstpreset\n", 1, &save, ""},
        {"relative", "a/x.vstpreset\n", 0, &save, ""},
        {"two lines", "/a/x.vstpreset\n/b/y.vstpreset\n", 0, &open, ""},
        {"NUL inside", nul, 0, &open, ""},
        {"folder", "/a/\n", 0, &save, ""},
        {"only newline", "\n", 0, &save, ""},
        {"too long", "/" + std::string(5000, 'a') + "\n", 0, &open, ""},
        {"shell text stays text", "/tmp/$(touch pwned) 'q' \"d\".vstpreset\n", 0, &save,
         "/tmp/$(touch pwned) 'q' \"d\".vstpreset"},
    };
    // The case name is streamed into each failure message, so a mismatch says which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(chosenFilePath(c.output, c.exitCode, *c.request), c.expected) << c.what;

    // Only exit status 1 is the user's cancel; anything else without a
    // usable path is a failure to report.
    const struct {
        // fileDialogOutcome splits the empty answers apart. Exit 1 is Cancelled even with a valid
        // path printed. Exit 0 with no acceptable path is Failed, and so is every other code,
        // including -1.
        std::string output;
        int exitCode;
        FileDialogOutcome outcome;
    } outcomes[] = {
        {"/a/x.vstpreset\n", 0, FileDialogOutcome::Chosen},
        {"", 1, FileDialogOutcome::Cancelled},
        {"/a/x.vstpreset\n", 1, FileDialogOutcome::Cancelled},
        {"", 255, FileDialogOutcome::Failed}, // zenity: "This option is not available."
        {"", 254, FileDialogOutcome::Failed},
        {"", 5, FileDialogOutcome::Failed},
        {"", -1, FileDialogOutcome::Failed}, // killed by a signal
        {"", 0, FileDialogOutcome::Failed},
        {"relative.vstpreset\n", 0, FileDialogOutcome::Failed},
    };
    for (const auto& o : outcomes)
        EXPECT_EQ(fileDialogOutcome(o.output, o.exitCode, save), o.outcome) << o.output << " " << o.exitCode;
}

// StubPrograms starts with an empty program folder, so nothing is found. With kdialog alone it is
// chosen. Once zenity is added too it wins, which shows zenity is preferred when both exist.
TEST(FileDialogProgramChoice, ZenityThenKDialogThenNone)
{
    StubPrograms stubs;
    EXPECT_EQ(findFileDialogProgram(), FileDialogProgram::None);
    stubs.add("kdialog");
    EXPECT_EQ(findFileDialogProgram(), FileDialogProgram::KDialog);
    stubs.add("zenity");
    EXPECT_EQ(findFileDialogProgram(), FileDialogProgram::Zenity);
}

// The stub zenity waits 0.3 before printing its reply. The reply lies in the stub folder, so a
// shell expanding $(touch pwned) would leave a "pwned" file there for the check below to find.
TEST(FileDialogSession, RunsAsynchronouslyAndReapsTheDialog)
{
    StubPrograms stubs;
    stubs.add("zenity");
    const std::string chosen = stubs.dir() + "/$(touch pwned) 'q' \"d\"";
    stubs.set("zenity", "reply", chosen + "\n");
    stubs.set("zenity", "sleep", "0.3");

    Loop l;
    // Something else of the host keeps running while the dialog is up.
    std::optional<std::string> result;
    // Counts timer ticks that arrive while no answer exists yet. A nonzero count shows the host
    // loop kept dispatching during the dialog instead of blocking in start. It holds a reference
    // to result, so it is declared after it.
    struct Ticker : ITimerHandler {
        const std::optional<std::string>& answer;
        int ticksWhileOpen = 0;
        explicit Ticker(const std::optional<std::string>& a) : answer(a) {}
        void onTimer() override { ticksWhileOpen += !answer.has_value(); }
    } ticker(result);
    // A 20 interval set against a 0.3 dialog leaves room for several ticks; the test asks for at
    // least one.
    ASSERT_TRUE(l.loop->registerTimer(20, &ticker));

    FileDialogSession session;
    FileDialogRequest r = saveRequest();
    r.initialDirectory = stubs.dir();
    ASSERT_TRUE(session.start(l.loop, FileDialogProgram::Zenity, r,
                              [&](const std::string& path, FileDialogOutcome) { result = path; }));
    // The pid is read right after start, while the child surely exists, so zombieFree can check it
    // after the session has finished.
    const pid_t pid = session.processId();
    EXPECT_FALSE(result.has_value()); // start returned before the dialog closed
    ASSERT_TRUE(l.host->runUntil([&] { return result.has_value(); }, 5000));
    EXPECT_GE(ticker.ticksWhileOpen, 1) << "the host's loop stood still while the dialog was open";
    // The stub's reply had no extension, so the session applied chosenFilePath's rule and appended
    // ".vstpreset".
    EXPECT_EQ(*result, chosen + ".vstpreset");
    EXPECT_TRUE(zombieFree(pid));
    EXPECT_FALSE(session.running());
    EXPECT_EQ(access((stubs.dir() + "/pwned").c_str(), F_OK), -1) << "no shell ran the path";
    // Slot 5 is --filename, built from the stub folder given as initialDirectory plus the
    // request's default save name.
    EXPECT_EQ(stubs.lastArguments("zenity")[5], "--filename=" + stubs.dir() + "/KVX7.vstpreset");
    l.loop->unregisterTimer(&ticker);
    // Once the test's own timer is gone, neither the adapter nor the host may hold anything. This
    // shows the session removed its child watch and handlers when it finished.
    EXPECT_EQ(l.loop->registrationCount(), 0u);
    EXPECT_EQ(l.host->handlerCount() + l.host->timerCount(), 0u);
}

// The stub sleeps 10, far past any wait here, so every iteration must end the dialog by force. The
// loops cover cancel and loop shutdown, each with a stub that obeys SIGTERM and one that ignores
// it.
TEST(FileDialogSession, CancelAndShutdownStopTheDialogWithoutAnswer)
{
    StubPrograms stubs;
    stubs.add("kdialog");
    stubs.set("kdialog", "sleep", "10");
    stubs.set("kdialog", "reply", "/a/b.vstpreset\n");
    // A hung dialog that ignores SIGTERM must not outlive its editor either.
    for (bool ignoresTerm : {false, true})
        for (bool viaShutdown : {false, true}) {
            if (ignoresTerm)
                stubs.set("kdialog", "ignore-term", "");
            else
                stubs.clear("kdialog", "ignore-term");
            // Zeroes the run count so that waiting for one run waits for this iteration's child,
            // not an earlier one.
            stubs.resetRuns("kdialog");
            Loop l;
            FileDialogSession session;
            bool called = false;
            ASSERT_TRUE(session.start(l.loop, FileDialogProgram::KDialog, saveRequest(),
                                      [&](const std::string&, FileDialogOutcome) { called = true; }));
            const pid_t pid = session.processId();
            // Stopped once it runs (and, when asked to, ignores SIGTERM).
            ASSERT_TRUE(l.host->runUntil([&] { return stubs.runs("kdialog") == 1; }, 5000));
            // Stopping only after the stub has counted its run means it has started and, in the
            // ignoring variant, has already set SIGTERM aside.
            if (viaShutdown)
                l.loop->shutdown();
            else
                session.cancel();
            // Checked with no loop turn after cancel or shutdown, so the stop itself must kill and
            // reap the child.
            EXPECT_TRUE(zombieFree(pid)) << viaShutdown << ignoresTerm;
            // Signal 0 delivers nothing; kill only reports whether the pid still exists.
            EXPECT_NE(::kill(pid, 0), 0) << "the dialog is gone";
            EXPECT_FALSE(session.running());
            // Turns the host briefly so that any late completion would fire the callback; none
            // may.
            l.host->runFor(30);
            EXPECT_FALSE(called);
            EXPECT_EQ(l.host->handlerCount() + l.host->timerCount(), 0u);
            // A shut-down loop takes no new dialog.
            if (viaShutdown)
                EXPECT_FALSE(session.start(l.loop, FileDialogProgram::KDialog, saveRequest(), nullptr));
        }
}

// The stub exits 1 with no output. The callback still runs and receives an empty path with
// Cancelled. outcome starts at Chosen so that an unchanged value would fail.
TEST(FileDialogSession, CancelledDialogAnswersEmpty)
{
    StubPrograms stubs;
    stubs.add("zenity");
    stubs.set("zenity", "exit", "1");
    Loop l;
    FileDialogSession session;
    std::optional<std::string> result;
    FileDialogOutcome outcome = FileDialogOutcome::Chosen;
    ASSERT_TRUE(session.start(l.loop, FileDialogProgram::Zenity, saveRequest(),
                              [&](const std::string& p, FileDialogOutcome o) {
                                  result = p;
                                  outcome = o;
                              }));
    ASSERT_TRUE(l.host->runUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, "");
    EXPECT_EQ(outcome, FileDialogOutcome::Cancelled);
}

// start refuses both a program missing from the stub folder and a null loop, and neither refusal
// leaves a registration behind.
TEST(FileDialogSession, MissingProgramDoesNotStart)
{
    StubPrograms stubs; // empty PATH folder
    Loop l;
    FileDialogSession session;
    EXPECT_FALSE(session.start(l.loop, FileDialogProgram::Zenity, saveRequest(), nullptr));
    EXPECT_FALSE(session.start(nullptr, FileDialogProgram::Zenity, saveRequest(), nullptr));
    EXPECT_EQ(l.loop->registrationCount(), 0u);
}

// The view layer's CNewFileSelector over the same sessions.
#include "viewframework/CFrame.h"
#include "viewframework/CNewFileSelector.h"

namespace {

struct SelectorFixture {
    // Binds the frame to the test's loop so that selectors created on it find a loop to run on.
    // The destructor unbinds before forget releases the frame.
    SelectorFixture() { RunLoop::bind(frame, l.loop); }
    ~SelectorFixture()
    {
        RunLoop::unbind(frame);
        frame->forget();
    }
    Loop l;
    VSTGUI::CFrame* frame = new VSTGUI::CFrame(VSTGUI::CRect(0, 0, 100, 100), nullptr);
};

// Mirrors saveRequest through the selector's setters. It returns null when create finds no dialog
// program.
VSTGUI::CNewFileSelector* saveSelector(VSTGUI::CFrame* frame, const std::string& folder)
{
    auto* s = VSTGUI::CNewFileSelector::create(frame, VSTGUI::CNewFileSelector::kSelectSaveFile);
    if (!s) return nullptr;
    VSTGUI::CFileExtension ext("KVX7 preset", "vstpreset");
    s->addFileExtension(ext);
    s->setDefaultExtension(ext);
    s->setTitle("Save KVX7 preset");
    s->setInitialDirectory(folder);
    s->setDefaultSaveName("KVX7.vstpreset");
    return s;
}

} // namespace

// With no program available, create answers null up front instead of handing out a selector that
// can never run.
TEST(FileSelector, NullWithoutAnyDialogProgram)
{
    StubPrograms stubs;
    SelectorFixture f;
    EXPECT_EQ(VSTGUI::CNewFileSelector::create(f.frame, VSTGUI::CNewFileSelector::kSelectFile), nullptr);
}

// Each case sets the stub's reply and exit code, then runs a fresh selector. The arguments are
// compared once after the loop, since every case sends the same vector. Unlike the direct request,
// that vector carries no --attach.
TEST(FileSelector, SaveRunsAsynchronouslyWithTheExactArguments)
{
    StubPrograms stubs;
    stubs.add("zenity");
    SelectorFixture f;
    struct Case {
        const char* what;
        std::string reply;
        std::string exit;
        std::vector<std::string> files;
    };
    const std::string dir = stubs.dir();
    const Case cases[] = {
        {"chosen", dir + "/Lead Fizz.vstpreset\n", "0", {dir + "/Lead Fizz.vstpreset"}},
        {"no extension", dir + "/Lead Fizz\n", "0", {dir + "/Lead Fizz.vstpreset"}},
        {"cancel", "", "1", {}},
        {"relative refused", "Lead Fizz.vstpreset\n", "0", {}},
    };
    for (const Case& c : cases) {
        stubs.set("zenity", "reply", c.reply);
        stubs.set("zenity", "exit", c.exit);
        VSTGUI::CNewFileSelector* s = saveSelector(f.frame, dir);
        ASSERT_NE(s, nullptr);
        std::optional<std::vector<std::string>> files;
        ASSERT_TRUE(s->run([&](VSTGUI::CNewFileSelector* done) {
            std::vector<std::string> got;
            for (uint32_t i = 0; i < done->getNumSelectedFiles(); ++i)
                got.push_back(done->getSelectedFile(i));
            files = got;
        }));
        // The test drops its reference right after run, yet the callback still arrives, so a
        // running dialog holds its own reference.
        s->forget(); // the running dialog keeps the selector alive
        ASSERT_TRUE(f.l.host->runUntil([&] { return files.has_value(); }, 5000)) << c.what;
        EXPECT_EQ(*files, c.files) << c.what;
    }
    EXPECT_EQ(stubs.lastArguments("zenity"),
              (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                        "--title=Save KVX7 preset", "--filename=" + dir + "/KVX7.vstpreset",
                                        "--file-filter=KVX7 preset | *.vstpreset"}));
    EXPECT_EQ(f.l.loop->registrationCount(), 0u);
}

// Every way a save can end, for both programs: the name typed with or
// without the extension, for a new or an existing file, the overwrite
// question answered yes or no, and dialogs that fail.
TEST(FileSelector, SaveAsksBeforeReplacingAFileItExtendedTheNameTo)
{
    StubPrograms stubs;
    SelectorFixture f;
    const std::string dir = stubs.dir();
    // Two existing targets are created: Lead.vstpreset and a name whose byte 0xE9 is not valid
    // UTF-8.
    std::ofstream(dir + "/Lead.vstpreset") << "old";
    std::ofstream(dir + "/caf\xe9.vstpreset") << "old";
    struct Case {
        const char* what;
        std::string reply; // the save dialog's answer
        int dialogExit;
        // -2 marks rows where the stub must run only once, with no overwrite question.
        int questionExit; // -2: no question expected
        std::vector<std::string> files;
        bool failed;
    };
    // The question is asked only when the selector appended the extension and the extended name
    // exists. Answer 0 keeps the file; answer 1 gives no file without failure. Exit 255 from the
    // question, from the dialog, or an unusable answer all set failed. "Lead." extends to the
    // existing Lead.vstpreset, so it is asked.
    const Case cases[] = {
        {"new name with extension", dir + "/New.vstpreset\n", 0, -2, {dir + "/New.vstpreset"}, false},
        {"new name without extension", dir + "/New\n", 0, -2, {dir + "/New.vstpreset"}, false},
        // The dialog asked itself: the name it returned exists as typed.
        {"existing name with extension", dir + "/Lead.vstpreset\n", 0, -2, {dir + "/Lead.vstpreset"}, false},
        {"existing without extension, yes", dir + "/Lead\n", 0, 0, {dir + "/Lead.vstpreset"}, false},
        {"existing without extension, no", dir + "/Lead\n", 0, 1, {}, false},
        {"trailing dot, no", dir + "/Lead.\n", 0, 1, {}, false},
        {"Latin-1 name, yes", dir + "/caf\xe9\n", 0, 0, {dir + "/caf\xe9.vstpreset"}, false},
        {"question fails", dir + "/Lead\n", 0, 255, {}, true},
        {"cancelled", "", 1, -2, {}, false},
        {"argument refused", "", 255, -2, {}, true},
        {"unusable answer", "Lead.vstpreset\n", 0, -2, {}, true},
    };
    // Each program is tested in turn. Its stub is unlinked at the end of its pass so the preferred
    // zenity cannot shadow kdialog on the next pass.
    for (const char* program : {"zenity", "kdialog"}) {
        stubs.add(program);
        for (const Case& c : cases) {
            stubs.resetRuns(program);
            // The ".1" and ".2" keys configure the stub's first and second runs separately: the
            // save dialog, then the overwrite question.
            stubs.set(program, "reply.1", c.reply);
            stubs.set(program, "exit.1", std::to_string(c.dialogExit));
            if (c.questionExit == -2)
                stubs.clear(program, "exit.2");
            else
                stubs.set(program, "exit.2", std::to_string(c.questionExit));
            VSTGUI::CNewFileSelector* s = saveSelector(f.frame, dir);
            ASSERT_NE(s, nullptr);
            std::optional<std::vector<std::string>> files;
            bool failed = false;
            ASSERT_TRUE(s->run([&](VSTGUI::CNewFileSelector* done) {
                std::vector<std::string> got;
                for (uint32_t i = 0; i < done->getNumSelectedFiles(); ++i)
                    got.push_back(done->getSelectedFile(i));
                failed = done->hasFailed();
                files = got;
            }));
            s->forget();
            ASSERT_TRUE(f.l.host->runUntil([&] { return files.has_value(); }, 5000)) << program << c.what;
            EXPECT_EQ(*files, c.files) << program << ": " << c.what;
            EXPECT_EQ(failed, c.failed) << program << ": " << c.what;
            // The number of stub runs shows whether the question was asked: two runs if so, one if
            // not.
            EXPECT_EQ(stubs.runs(program), c.questionExit == -2 ? 1 : 2) << program << ": " << c.what;
        }
        // The question names the file, in UTF-8, as plain text over the editor's window.
        std::vector<std::string> question = stubs.arguments(program, 2);
        // The byte 0xE9 arrives replaced by U+FFFD (EF BF BD), so the text stays valid UTF-8. Only
        // the file name, without its folder, appears inside the curly quotes.
        const std::string text = "A file named \u201C"
                                 "caf\xEF\xBF\xBD.vstpreset\u201D already exists. "
                                 "Do you want to replace it?";
        stubs.resetRuns(program);
        // Reruns the Latin-1 case answering no, so the stub's second run holds the question for
        // that name.
        stubs.set(program, "reply.1", dir + "/caf\xe9\n");
        stubs.set(program, "exit.2", "1");
        VSTGUI::CNewFileSelector* s = saveSelector(f.frame, dir);
        ASSERT_NE(s, nullptr);
        bool finished = false;
        ASSERT_TRUE(s->run([&](VSTGUI::CNewFileSelector*) { finished = true; }));
        s->forget();
        ASSERT_TRUE(f.l.host->runUntil([&] { return finished; }, 5000));
        question = stubs.arguments(program, 2);
        if (std::string(program) == "zenity")
            EXPECT_EQ(question,
                      (std::vector<std::string>{"zenity", "--question", "--no-markup", "--default-cancel",
                                                "--text=" + text, "--title=Save KVX7 preset"}));
        else
            EXPECT_EQ(question, (std::vector<std::string>{"kdialog", "--warningyesno=" + text,
                                                          "--title=Save KVX7 preset"}));
        ::unlink((dir + "/" + program).c_str());
    }
    // The modal form asks the same question.
    stubs.add("zenity");
    // The modal path asks the same question. runModal returns true only for answer 0, and the stub
    // runs twice either way.
    for (int answer : {0, 1}) {
        stubs.resetRuns("zenity");
        stubs.set("zenity", "reply.1", dir + "/Lead\n");
        stubs.set("zenity", "exit.1", "0");
        stubs.set("zenity", "exit.2", std::to_string(answer));
        VSTGUI::CNewFileSelector* s = saveSelector(f.frame, dir);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->runModal(), answer == 0);
        EXPECT_EQ(stubs.runs("zenity"), 2);
        if (answer == 0) EXPECT_EQ(std::string(s->getSelectedFile(0)), dir + "/Lead.vstpreset");
        s->forget();
    }
    EXPECT_EQ(f.l.loop->registrationCount(), 0u);
}

TEST(FileSelector, DelegateCancelAndMissingRunLoop)
{
    StubPrograms stubs;
    stubs.add("kdialog");
    stubs.set("kdialog", "sleep", "5");
    SelectorFixture f;
    // Counts only the end-of-selection message, so any other notification is ignored.
    struct Delegate : VSTGUI::CBaseObject {
        int notified = 0;
        VSTGUI::CMessageResult notify(VSTGUI::CBaseObject*, VSTGUI::IdStringPtr m) override
        {
            if (std::string(m) == VSTGUI::CNewFileSelector::kSelectEndMessage) ++notified;
            return VSTGUI::kMessageNotified;
        }
    };
    auto* delegate = new Delegate();
    VSTGUI::CNewFileSelector* s = saveSelector(f.frame, "/tmp");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->run(delegate));
    EXPECT_TRUE(s->isRunning());
    ASSERT_TRUE(f.l.host->runUntil([&] { return stubs.runs("kdialog") == 1; }, 5000)); // the dialog is up
    // cancel stops the dialog at once, and turning the loop afterwards brings no end message. A
    // reference count back at 1 shows the selector released the delegate it retained for the run.
    s->cancel();
    EXPECT_FALSE(s->isRunning());
    f.l.host->runFor(30);
    EXPECT_EQ(delegate->notified, 0);
    EXPECT_EQ(delegate->getNbReference(), 1) << "the selector let go of its delegate";

    // A dialog still open when the editor's run loop goes is stopped quietly.
    ASSERT_TRUE(s->run(delegate));
    // Shutting the loop down while the dialog is open stops the selector without notifying. Its
    // reference count of 1 shows it released the reference a running dialog holds.
    f.l.loop->shutdown();
    EXPECT_FALSE(s->isRunning());
    EXPECT_EQ(delegate->notified, 0);
    EXPECT_EQ(s->getNbReference(), 1);
    // And a frame no run loop serves cannot run one.
    EXPECT_FALSE(s->run(delegate));
    s->forget();
    delegate->forget();
}

TEST(FileSelector, FactorySeamSubstitutesTheDialog)
{
    // Overrides the dialog hooks: start and stop do nothing, and the modal run answers one fixed
    // path. answer exposes finish so the test can complete an asynchronous run on demand.
    struct Fake : VSTGUI::CNewFileSelector {
        Fake(VSTGUI::CFrame* f, Style s) : CNewFileSelector(f, s) {}
        bool startDialog() override { return true; }
        void stopDialog() override {}
        bool runDialogModal(std::vector<std::string>& files) override
        {
            files.push_back("/fake/x.vstpreset");
            return true;
        }
        void answer(std::vector<std::string> files) { finish(std::move(files)); }
    };
    Fake* made = nullptr;
    VSTGUI::CNewFileSelector::setFactory([&](VSTGUI::CFrame* f, VSTGUI::CNewFileSelector::Style s) {
        made = new Fake(f, s);
        return made;
    });
    // With no programs in the stub folder, create still returns the fake, so the factory answers
    // before any program search.
    StubPrograms stubs; // no programs, yet the seam answers
    auto* s = VSTGUI::CNewFileSelector::create(nullptr, VSTGUI::CNewFileSelector::kSelectFile);
    ASSERT_EQ(s, made);
    EXPECT_TRUE(s->runModal());
    EXPECT_STREQ(s->getSelectedFile(0), "/fake/x.vstpreset");
    int calls = 0;
    ASSERT_TRUE(s->run([&](VSTGUI::CNewFileSelector* d) { calls += d->getNumSelectedFiles() == 0; }));
    // finish with an empty list runs the callback synchronously, so calls is 1 without any loop
    // turn.
    made->answer({});
    EXPECT_EQ(calls, 1);
    s->forget();
    // Clearing the factory restores the program lookup, which finds nothing here, so create
    // returns null.
    VSTGUI::CNewFileSelector::setFactory(nullptr);
    EXPECT_EQ(VSTGUI::CNewFileSelector::create(nullptr), nullptr);
}
