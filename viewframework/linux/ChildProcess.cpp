/*
 * Runs helper programs with posix_spawnp. Each child gets /dev/null as input, a pipe or /dev/null
 * as output, the host's environment without the two loader variables, a reset signal state and no
 * inherited descriptors above standard error. Output is read without blocking, and exit is
 * detected with a non-waiting waitpid. terminate escalates from SIGTERM to SIGKILL. programOnPath
 * repeats the PATH search so a caller can check for a program before starting it.
 */
#include "viewframework/linux/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" char** environ;

namespace VSTGUI {
namespace Linux {

namespace {

// The child gets the environment of the host, minus LD_LIBRARY_PATH and
// LD_PRELOAD: hosts that ship their own libraries set them for themselves,
// and a system dialog must link against the system's libraries.
std::vector<char*> childEnvironment()
{
    std::vector<char*> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        // The name is compared together with its '=', so only these exact variables match and not
        // longer names that share the prefix.
        if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) == 0 || std::strncmp(*entry, "LD_PRELOAD=", 11) == 0)
            continue;
        // Pointers into environ are kept, not copies, so the list is valid only while the
        // environment is unchanged; start uses it right away.
        env.push_back(*entry);
    }
    env.push_back(nullptr);
    return env;
}

void sleepMilliseconds(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep stores the time left in ts, so an interrupted sleep resumes with only the
    // remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {}
}

} // namespace

bool ChildProcess::start(const std::vector<std::string>& argv, Output output, int* errorCode)
{
    // Any earlier child is stopped and reaped first, so one object tracks one process at a time.
    terminate();
    pid = -1;
    reaped = false;
    exitStatus = -1;
    auto fail = [&](int code) {
        if (errorCode) *errorCode = code;
        return false;
    };
    if (argv.empty() || argv[0].empty()) return fail(EINVAL);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env = childEnvironment();

    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of other programs the host may start; the dup2 action still
    // gives the child a plain stdout.
    if (output == Output::Pipe && pipe2(pipeFds, O_CLOEXEC) != 0) return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output == Output::Pipe)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of the host (its X connection, audio devices, sockets)
    // leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // Hosts block or ignore signals for their own reasons; the child starts
    // with an empty mask and default handlers for the signals that matter.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int rc = posix_spawnp(&child, args[0], &actions, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);

    // The parent's copy of the write end must be closed, or the pipe would never report end of
    // output after the child exits.
    if (output == Output::Pipe) close(pipeFds[1]);
    // posix_spawnp returns its error number instead of setting errno.
    if (rc != 0) {
        if (output == Output::Pipe) close(pipeFds[0]);
        return fail(rc);
    }
    pid = child;
    if (output == Output::Pipe) {
        readFd = pipeFds[0];
        // Non-blocking, so readOutput returns when the pipe is empty instead of waiting.
        fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
    }
    if (errorCode) *errorCode = 0;
    return true;
}

bool ChildProcess::poll()
{
    // There is no child to reap: it was never started, failed to start or was abandoned.
    if (pid <= 0) return false;
    if (reaped) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r == -1 && errno == EINTR);
    if (r == pid) {
        reaped = true;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (r == -1) {
        // Someone else reaped it (a host with SIGCHLD ignored or its own
        // reaper); there is nothing left to wait for.
        reaped = true;
        exitStatus = -1;
    }
    return reaped;
}

bool ChildProcess::readOutput(std::string& into, size_t limit)
{
    if (readFd < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(readFd, buffer, sizeof buffer);
        if (n > 0) {
            // Bytes beyond the limit are read and dropped so the child never stalls on a full
            // pipe; with limit 8192, 8000 bytes held and 4096 read, 192 are kept.
            const size_t room = into.size() < limit ? limit - into.size() : 0;
            into.append(buffer, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n == -1 && errno == EINTR) continue;
        // Nothing is waiting right now, but the write end is still open.
        if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // Zero bytes means end of output; any other error also ends reading.
        closeOutput();
        return false;
    }
}

void ChildProcess::closeOutput()
{
    if (readFd >= 0) {
        close(readFd);
        readFd = -1;
    }
}

void ChildProcess::terminate()
{
    closeOutput();
    if (pid > 0 && !reaped && !poll()) {
        kill(pid, SIGTERM);
        // Up to 50 checks 2 ms apart, about 100 ms, before the child is killed outright.
        for (int i = 0; i < 50 && !poll(); ++i) sleepMilliseconds(2);
        if (!reaped) {
            kill(pid, SIGKILL);
            int status = 0;
            // After SIGKILL, waitpid blocks until the child is gone, retrying when interrupted.
            while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {}
            reaped = true;
            exitStatus = -1;
        }
    }
}

ChildProcess::~ChildProcess() { terminate(); }

void ChildProcess::abandon()
{
    closeOutput();
    // With pid -1, poll returns false, and terminate and the destructor leave the process alone.
    pid = -1;
    reaped = false;
}

bool programOnPath(const std::string& name)
{
    if (name.empty()) return false;
    auto executable = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    // A name holding a slash is checked as a path, without a PATH search.
    if (name.find('/') != std::string::npos) return executable(name);
    const char* path = std::getenv("PATH");
    // The same default as posix_spawnp when PATH is unset.
    std::string dirs = path ? path : "/bin:/usr/bin";
    size_t start = 0;
    // The <= lets a trailing colon yield a final empty entry, and empty entries mean the current
    // directory, so "/usr/bin:" checks /usr/bin/name and then ./name.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        if (executable(dir + "/" + name)) return true;
        start = end + 1;
    }
    return false;
}

} // namespace Linux
} // namespace VSTGUI
