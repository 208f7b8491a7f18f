// The local file paths a dropped uri-list names, with no server.
#include "velloquine_host_native/xdnd.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velloquine_host_native::xdnd::parse_uri_list;

// One row of the table: the list as a drop delivers it, and the paths expected from it in the same
// order.
struct ListCase {
    const char* name;
    std::string text;
    std::vector<std::string> paths;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure, not a dump of the struct's bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class UriList : public ::testing::TestWithParam<ListCase> {};

TEST_P(UriList, GivesTheLocalPathsInOrder) { EXPECT_EQ(parse_uri_list(GetParam().text), GetParam().paths); }

INSTANTIATE_TEST_SUITE_P(
    Lists, UriList,
    ::testing::Values(
        ListCase{
            "two_lines_crlf", "file:///a/one.preset\r\nfile:///b/two.preset\r\n", {"/a/one.preset", "/b/two.preset"}},
        ListCase{"no_final_line_end", "file:///a/one.preset", {"/a/one.preset"}},
        ListCase{"bare_lf", "file:///a\nfile:///b\n", {"/a", "/b"}},
        ListCase{"comments_and_blank_lines", "# from a file manager\r\n\r\nfile:///x\r\n#file:///y\r\n", {"/x"}},
        ListCase{
            "localhost_and_empty_host", "file://localhost/l\r\nFILE://LocalHost/m\r\nfile:/n\r\n", {"/l", "/m", "/n"}},
        ListCase{"other_hosts_and_schemes", "file://elsewhere/e\r\nhttp://localhost/h\r\nsmb:///s\r\nfile:rel\r\n", {}},
        ListCase{
            "percent_decoded", "file:///My%20Presets/caf%C3%A9%2Fx.preset\r\n", {"/My Presets/caf\xc3\xa9/x.preset"}},
        ListCase{"nul_skipped", "file:///a%00b.preset\r\nfile:///ok.preset\r\n", {"/ok.preset"}},
        ListCase{"empty_path_skipped", "file://\r\nfile://localhost\r\nfile:\r\nfile:///\r\n", {"/"}},
        ListCase{"malformed_escapes_skipped", "file:///a%2\r\nfile:///b%zz\r\nfile:///c%\r\nfile:///d%41\r\n", {"/dA"}},
        ListCase{"empty_text", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
