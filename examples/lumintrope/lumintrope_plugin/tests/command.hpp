#pragma once
// Shell commands for the tests that meet the installed module from outside: its exported
// symbols, the headless host program, another host's scanner.

#include <cstdio>
#include <string>

namespace lumintrope_plugin::testing {

// What the command writes to standard output; empty when it cannot be started.
inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

// `s` as one word for the shell, whatever it holds.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace lumintrope_plugin::testing
