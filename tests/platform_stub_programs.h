#pragma once
// Stub programs for the editor platform tests: small shell scripts placed in
// a private folder that the test puts first (or alone) on PATH. Each stub
// writes its argument vector, one NUL-terminated argument after another, to
// <folder>/<name>.args, then prints <folder>/<name>.reply if present, sleeps
// <folder>/<name>.sleep seconds if present, and exits with the number in
// <folder>/<name>.exit (0 when absent).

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
        std::ofstream out(file);
        out << "#!/bin/sh\n"
               "d='"
            << folder
            << "'\n"
               ": > \"$d/"
            << name
            << ".args\"\n"
               "printf '%s\\0' \"$0\" \"$@\" >> \"$d/"
            << name
            << ".args\"\n"
               "[ -f \"$d/"
            << name << ".sleep\" ] && /bin/sleep \"$(/bin/cat \"$d/" << name
            << ".sleep\")\"\n"
               "[ -f \"$d/"
            << name << ".reply\" ] && /bin/cat \"$d/" << name
            << ".reply\"\n"
               "code=0\n"
               "[ -f \"$d/"
            << name << ".exit\" ] && code=$(/bin/cat \"$d/" << name
            << ".exit\")\n"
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
    std::vector<std::string> lastArguments(const std::string& name) const
    {
        std::ifstream in(folder + "/" + name + ".args", std::ios::binary);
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
    bool ran(const std::string& name) const
    {
        return access((folder + "/" + name + ".args").c_str(), F_OK) == 0;
    }
    void setPathTo(const std::string& dirs) { setenv("PATH", dirs.c_str(), 1); }
    const std::string& dir() const { return folder; }

private:
    std::string folder;
    std::string savedPath;
};

} // namespace platformtest
