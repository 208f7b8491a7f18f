// Writes text-sheet.png: the editor's lettering at every size and zoom it is drawn at,
// kerned pairs and clipped lines, for a person to look at.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "testing/text_sheet.hpp"

int main(int argc, char** argv) {
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "usage: velloquine-text-sheet --out DIR\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: velloquine-text-sheet --out DIR\n");
        return 2;
    }
    std::error_code made;
    std::filesystem::create_directories(out, made);
    const std::string path = out + "/text-sheet.png";
    const auto written = velloquine_core::draw::write_png(velloquine_text::fixtures::text_sheet(), path);
    if (!written) {
        std::fprintf(stderr, "velloquine-text-sheet: %s\n", written.message().c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
