/*
 * A run goes through the shell: run_host quotes the program and its arguments, redirects both
 * output streams into files in the caller's folder, waits, then loads those files into a HostRun.
 * The folder must exist beforehand, which scratch ensures. Runs sharing a folder overwrite each
 * other's captures, so simultaneous runs need separate ones.
 */
#pragma once
// Runs the lumintrope-host program and collects its exit status and output.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumintrope_host::testing {

struct HostRun {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;

    std::vector<std::string> err_lines() const { return lines(err); }
    std::vector<std::string> out_lines() const { return lines(out); }
    // A final newline adds no empty entry, but blank lines inside count: "a\n\nb\n" gives "a", ""
    // and "b".
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> v;
        std::istringstream s(text);
        for (std::string l; std::getline(s, l);) v.push_back(l);
        return v;
    }
};

// Inside single quotes the shell expands nothing; an embedded quote closes the string, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh scratch folder per test.
inline std::filesystem::path scratch(const std::string& name) {
    // The process id keeps test processes running side by side out of each other's folders.
    auto dir = std::filesystem::temp_directory_path() / ("lumintrope-host-tests-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline HostRun run_host(const std::string& exe, const std::vector<std::string>& args,
                        const std::filesystem::path& dir) {
    std::string cmd = quote(exe);
    for (const auto& a : args) cmd += " " + quote(a);
    const auto out = dir / "stdout.txt";
    const auto err = dir / "stderr.txt";
    cmd += " >" + quote(out.string()) + " 2>" + quote(err.string());
    const int raw = std::system(cmd.c_str());
    HostRun r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace lumintrope_host::testing
