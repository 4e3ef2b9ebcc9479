#pragma once
// Kills a process that saves in a loop at random instants, over and over:
// each round forks a child that calls save(i) for i = 0, 1, 2, ... until it
// is killed with SIGKILL, then hands the round to check. The child reports
// once its first save is done, so the kill lands among saves however slowly
// the child starts (sanitizers, a loaded machine).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace killtest {

// check(round) runs in the parent after each kill; fatal failures end the run.
inline void killDuringSaves(int rounds, unsigned seed, const std::function<void(uint64_t)>& save,
                            const std::function<void(int)>& check)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            for (uint64_t i = 0;; ++i) {
                save(i);
                if (i == 0) {
                    const char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                    ::close(ready[1]);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        check(round);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The file names in `folder` that end like the writer's temporary files.
inline std::vector<std::string> temporaryFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Sets the modification time of every temporary file in `folder` back by
// `seconds`, as if the kills had happened that long ago.
inline void ageTemporaryFiles(const std::filesystem::path& folder, int seconds)
{
    for (const std::string& name : temporaryFilesIn(folder)) {
        const std::filesystem::path p = folder / name;
        timeval now{};
        ::gettimeofday(&now, nullptr);
        now.tv_sec -= seconds;
        const timeval times[2] = {now, now};
        ::utimes(p.c_str(), times);
    }
}

} // namespace killtest
