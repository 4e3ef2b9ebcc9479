#pragma once
// Runs a command line through the shell, as a user types it, and collects
// its exit code and everything it printed; for the tests of the tools.

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct RunResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

inline RunResult runCommand(const std::string& command)
{
    RunResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
