#pragma once
// Stub programs for the editor platform tests: small shell scripts placed in
// a private folder that the test puts first (or alone) on PATH. Run number n
// of a stub (counting from 1) writes its argument vector, one NUL-terminated
// argument after another, to <folder>/<name>.args and <folder>/<name>.args.<n>,
// prints <folder>/<name>.reply.<n> (else <folder>/<name>.reply) if present,
// then either becomes `sleep` for <folder>/<name>.sleep seconds (exec, so no
// orphan outlives a stopped stub and holds the test's pipes) or exits with
// the number in <folder>/<name>.exit.<n> (else <name>.exit, else 0), after
// waiting while <folder>/<name>.hold exists and leaving <name>.finished. With
// <folder>/<name>.ignore-term present it ignores SIGTERM, like a hung dialog.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platformtest {

class StubPrograms {
public:
    StubPrograms()
    {
        char pattern[] = "/tmp/kvx7-stubs-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? made : "/tmp";
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        setPathTo(folder);
    }
    ~StubPrograms()
    {
        setenv("PATH", savedPath.c_str(), 1);
        std::string cmd = "/bin/rm -rf '" + folder + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }

    void add(const std::string& name)
    {
        const std::string file = folder + "/" + name;
        const std::string base = "\"$d/" + name;
        std::ofstream out(file);
        out << "#!/bin/sh\n"
               "d='"
            << folder
            << "'\n"
               // First, so a stub that has logged its run ignores SIGTERM already.
               "[ -f "
            << base
            << ".ignore-term\" ] && trap '' TERM\n"
               "n=1\n"
               "[ -f "
            << base << ".count\" ] && n=$(( $(/bin/cat " << base
            << ".count\") + 1 ))\n"
               "echo $n > "
            << base
            << ".count\"\n"
               "printf '%s\\0' \"$0\" \"$@\" > "
            << base
            << ".args.$n\"\n"
               "/bin/cp "
            << base << ".args.$n\" " << base
            << ".args\"\n"
               "reply="
            << base
            << ".reply\"\n"
               "[ -f \"$reply.$n\" ] && reply=\"$reply.$n\"\n"
               "[ -f \"$reply\" ] && /bin/cat \"$reply\"\n"
               "[ -f "
            << base << ".sleep\" ] && exec /bin/sleep \"$(/bin/cat " << base
            << ".sleep\")\"\n"
               // Held while <name>.hold exists (for at most 10 s).
               "i=0\n"
               "while [ -f "
            << base
            << ".hold\" ] && [ $i -lt 500 ]; do /bin/sleep 0.02; i=$((i + 1)); done\n"
               ": > "
            << base
            << ".finished\"\n"
               "code=0\n"
               "[ -f "
            << base << ".exit\" ] && code=$(/bin/cat " << base
            << ".exit\")\n"
               "[ -f "
            << base << ".exit.$n\" ] && code=$(/bin/cat " << base
            << ".exit.$n\")\n"
               "exit $code\n";
        out.close();
        chmod(file.c_str(), 0755);
    }
    void set(const std::string& name, const std::string& what, const std::string& content)
    {
        std::ofstream out(folder + "/" + name + "." + what, std::ios::binary);
        out << content;
    }
    // The argument vector of the last run, argv[0] replaced by the name.
    std::vector<std::string> lastArguments(const std::string& name) const { return arguments(name, 0); }
    // The argument vector of run n (from 1; 0 for the last run).
    std::vector<std::string> arguments(const std::string& name, int run) const
    {
        const std::string suffix = run > 0 ? ".args." + std::to_string(run) : ".args";
        std::ifstream in(folder + "/" + name + suffix, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        std::string cur;
        for (char c : all) {
            if (c == '\0') {
                args.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        if (!args.empty()) args[0] = name;
        return args;
    }
    // How many times the stub ran.
    int runs(const std::string& name) const
    {
        std::ifstream in(folder + "/" + name + ".count");
        int n = 0;
        in >> n;
        return n;
    }
    // Forgets the runs so far.
    void resetRuns(const std::string& name)
    {
        for (int run = runs(name); run > 0; --run)
            ::unlink((folder + "/" + name + ".args." + std::to_string(run)).c_str());
        ::unlink((folder + "/" + name + ".count").c_str());
        ::unlink((folder + "/" + name + ".args").c_str());
    }
    // Removes a setting made with set.
    void clear(const std::string& name, const std::string& what)
    {
        ::unlink((folder + "/" + name + "." + what).c_str());
    }
    bool finished(const std::string& name) const
    {
        return access((folder + "/" + name + ".finished").c_str(), F_OK) == 0;
    }
    bool ran(const std::string& name) const
    {
        return access((folder + "/" + name + ".args").c_str(), F_OK) == 0;
    }
    void setPathTo(const std::string& dirs) { setenv("PATH", dirs.c_str(), 1); }
    // PATH as it was before the stubs took it over.
    const std::string& originalPath() const { return savedPath; }
    const std::string& dir() const { return folder; }

private:
    std::string folder;
    std::string savedPath;
};

} // namespace platformtest
