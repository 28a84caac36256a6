// SPDX-License-Identifier: GPL-2.0-or-later
// The scripted examples of README.md and docs/README.user, taken from the
// files themselves (when the tests run, so a changed example is what runs), each run as written by bash (stopping at the first
// failing command) in a fresh copy of examples/, with the built programs on
// the PATH as the README tells its reader to put them. An example is an
// indented block with a line that runs lpterm-sim with an option; one that
// does not change folder itself runs in the copy of examples/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::size_t indent_of(const std::string& line) { return line.find_first_not_of(' '); }

bool runs_the_sim(const std::vector<std::string>& block)
{
    for (const std::string& line : block)
        if (line.compare(indent_of(line), 12, "lpterm-sim -") == 0)
            return true;
    return false;
}

// The blocks indented by at least `indent` spaces that run lpterm-sim with
// an option, each without its indentation.
std::vector<std::string> examples_in(const std::string& text, std::size_t indent)
{
    std::vector<std::string> found;
    std::vector<std::string> block;
    const auto close = [&] {
        if (!block.empty() && runs_the_sim(block)) {
            std::size_t common = std::string::npos;
            for (const std::string& line : block)
                common = std::min(common, indent_of(line));
            std::string script;
            for (const std::string& line : block)
                script += line.substr(common) + "\n";
            found.push_back(script);
        }
        block.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t n = indent_of(line);
        if (n != std::string::npos && n >= indent)
            block.push_back(line);
        else
            close();
    }
    close();
    return found;
}

struct Ran {
    int status = -1;
    std::string out;
};

Ran run_example(const std::string& script)
{
    TempDir dir;
    fs::copy(std::string(LPTERM_SOURCE_DIR) + "/examples", "examples", fs::copy_options::recursive);
    const bool moves = script.starts_with("cd ") || script.find("\ncd ") != std::string::npos;
    TempDir::write("example.sh", (moves ? "" : "cd examples\n") + script);
    const std::string programs = fs::path(LPTERM_SIM_BINARY).parent_path().string();
    const std::string line = "cd '" + dir.path() + "' && PATH='" + programs +
                             "':\"$PATH\" bash -e -o pipefail example.sh </dev/null >out 2>&1";
    const int w = std::system(line.c_str());
    Ran r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = TempDir::read(dir.file("out"));
    return r;
}

struct Example {
    std::string file;
    std::size_t index;  // among the file's examples
    std::string script;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.file << " #" << e.index; }

std::vector<Example> examples_of(const std::string& file, std::size_t indent)
{
    std::vector<Example> out;
    for (const std::string& script : examples_in(TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/" + file), indent))
        out.push_back(Example{file, out.size(), script});
    return out;
}

std::vector<Example> all_examples()
{
    std::vector<Example> all = examples_of("README.md", 4);
    for (Example& e : examples_of("docs/README.user", 2))
        all.push_back(std::move(e));
    return all;
}

TEST(ReadmeExamples, ParsesIndentedBlocksThatRunTheSim)
{
    const std::string text = "Text\n\n    cd examples\n    lpterm-sim -q \\\n        -k A\n\n"
                             "    lpterm-sim [PORT]\n\n  lpterm-sim --help\nafter\n";
    EXPECT_EQ(examples_in(text, 4), std::vector<std::string>{"cd examples\nlpterm-sim -q \\\n    -k A\n"});
    EXPECT_EQ(examples_in(text, 2).size(), 2u);
}

// A README that lost its examples would test nothing; and the reader
// learns where the programs are before an example runs one.
TEST(ReadmeExamples, AreThereAndThePathComesFirst)
{
    EXPECT_GE(examples_of("README.md", 4).size(), 3u);
    EXPECT_GE(examples_of("docs/README.user", 2).size(), 1u);
    const std::string text = TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/README.md");
    const std::size_t path = text.find("export PATH=\"$PWD/build/release:$PATH\"");
    EXPECT_NE(path, std::string::npos);
    EXPECT_LT(path, text.find("\n    lpterm-sim -"));
}

class ReadmeExample : public testing::TestWithParam<Example> {};

TEST_P(ReadmeExample, RunsAsWritten)
{
    // The file as it is now, not as it was when the tests were built.
    const Example& listed = GetParam();
    const std::vector<Example> now = examples_of(listed.file, listed.file == "README.md" ? 4 : 2);
    ASSERT_LT(listed.index, now.size()) << listed.file << " has fewer examples than when the tests were built";
    const Example& e = now[listed.index];
    SCOPED_TRACE(e.file + ":\n" + e.script);
    const Ran r = run_example(e.script);
    EXPECT_EQ(r.status, 0) << r.out;
    if (e.script.find("echo same") != std::string::npos) {
        EXPECT_NE(r.out.find("same\n"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Readmes, ReadmeExample, testing::ValuesIn(all_examples()),
                         [](const testing::TestParamInfo<Example>& i) {
                             return (i.param.file == "README.md" ? std::string("Readme") : std::string("UserReadme")) +
                                    std::to_string(i.param.index);
                         });

}  // namespace
