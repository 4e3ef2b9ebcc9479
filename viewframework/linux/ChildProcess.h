#pragma once
// A program started with posix_spawnp (never through a shell), every
// argument passed as it is. Optionally its standard output is a pipe whose
// read end is non-blocking, so a run-loop handler can drain it without ever
// waiting. The child is reaped with waitpid(WNOHANG) from later ticks.

#include <sys/types.h>

#include <string>
#include <vector>

namespace VSTGUI {
namespace Linux {

class ChildProcess {
public:
    enum class Output { Discard, Pipe };

    // argv[0] is looked up on PATH. Returns false and leaves the object idle
    // when the program cannot be started; errorCode then holds the errno.
    bool start(const std::vector<std::string>& argv, Output output, int* errorCode = nullptr);

    // Stops a child that is still running (SIGTERM, then SIGKILL), reaps it
    // and closes the pipe. The destructor does the same.
    void terminate();
    ~ChildProcess();
    // Lets a running child go on alone: closes the pipe and forgets it, so
    // the destructor neither stops nor waits for it.
    void abandon();

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reaps the child when it has exited, without waiting. True once reaped
    // (also when the host reaps children itself and waitpid says ECHILD).
    bool poll();
    bool running() const { return pid > 0 && !reaped; }
    bool finished() const { return reaped; }
    // Exit status when the child exited normally, -1 after a signal or when
    // the status could not be read.
    int exitCode() const { return exitStatus; }
    pid_t processId() const { return pid; }

    // Read end of the child's standard output, or -1.
    int outputFd() const { return readFd; }
    // Reads what is waiting on the pipe into `into`, at most `limit` bytes in
    // total. Returns false once the pipe reached its end (or failed) and has
    // been closed; true while more may come.
    bool readOutput(std::string& into, size_t limit);
    void closeOutput();

private:
    pid_t pid = -1;
    bool reaped = false;
    int exitStatus = -1;
    int readFd = -1;
};

// True when `name` names an executable file on PATH (or is an executable
// path itself when it holds a slash).
bool programOnPath(const std::string& name);

} // namespace Linux
} // namespace VSTGUI
