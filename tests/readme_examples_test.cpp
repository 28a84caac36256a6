// SPDX-License-Identifier: GPL-2.0-or-later
// The scripted examples of README.md, taken from the file itself (when the
// tests run, so a changed example is what runs), run as a reader pastes
// them: in the order they stand, one after another in one bash (stopping
// at the first failing command), in a copy of examples/ (where the README
// sends its reader before the first one), with the built programs on the
// PATH as the README tells its reader to put them. An example is an
// indented block with a line that runs lpterm-sim with an option. Between
// two examples the test notes what the folder holds, so that an example
// that writes over a file an earlier one made, or over a sample file, is
// caught; the clean-up block after them must leave the samples alone.
//
// docs/README.user is made from README.md (scripts/user-readme); the test
// checks that it is up to date.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell_run.h"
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

// Every block indented by at least `indent` spaces, without its indentation.
std::vector<std::string> blocks_in(const std::string& text, std::size_t indent)
{
    std::vector<std::string> found;
    std::vector<std::string> block;
    const auto close = [&] {
        if (!block.empty()) {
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

bool is_example(const std::string& block)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < block.size()) {
        const std::size_t end = block.find('\n', at);
        lines.push_back(block.substr(at, end - at));
        at = end + 1;
    }
    return runs_the_sim(lines);
}

std::vector<std::string> examples_in(const std::string& text, std::size_t indent)
{
    std::vector<std::string> found;
    for (const std::string& b : blocks_in(text, indent))
        if (is_example(b))
            found.push_back(b);
    return found;
}

// The block after the last example that removes what they made.
std::string clean_up_in(const std::string& text)
{
    const std::vector<std::string> blocks = blocks_in(text, 4);
    std::size_t last = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (is_example(blocks[i]))
            last = i;
    for (std::size_t i = last + 1; i < blocks.size(); ++i)
        if (blocks[i].starts_with("rm "))
            return blocks[i];
    return {};
}

std::string readme() { return TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/README.md"); }

TEST(ReadmeExamples, ParsesIndentedBlocksThatRunTheSim)
{
    const std::string text = "Text\n\n    cd examples\n    lpterm-sim -q \\\n        -k A\n\n"
                             "    lpterm-sim [PORT]\n\n  lpterm-sim --help\nafter\n\n    rm -f X\n";
    EXPECT_EQ(examples_in(text, 4), std::vector<std::string>{"cd examples\nlpterm-sim -q \\\n    -k A\n"});
    EXPECT_EQ(examples_in(text, 2).size(), 2u);
    EXPECT_EQ(clean_up_in(text), "rm -f X\n");
}

// A README that lost its examples would test nothing; and the reader
// learns where the programs are, and goes to the examples, before an
// example runs one; the clean-up comes after them.
TEST(ReadmeExamples, AreThereAndThePathComesFirst)
{
    EXPECT_GE(examples_in(readme(), 4).size(), 5u);
    const std::string text = readme();
    const std::size_t path = text.find("    export PATH=\"$PWD/build/release:$PATH\"\n    cd examples\n");
    EXPECT_NE(path, std::string::npos);
    EXPECT_LT(path, text.find("\n    lpterm-sim -"));
    EXPECT_NE(clean_up_in(text), "");
    EXPECT_GT(text.find(clean_up_in(text)), text.rfind("\n    lpterm-sim -"));
}

// What the folder holds, each file by its contents.
std::map<std::string, std::string> folder_of(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().filename().string()] = TempDir::read(e.path().string());
    return files;
}

// The memory file of --memory is meant to change from run to run.
bool kept_memory(const std::string& name) { return name.ends_with(".mem"); }

TEST(ReadmeExamples, RunInOrderInOneShellAsPasted)
{
    if (!have_tool("sdasz80") || !have_tool("sdldz80"))
        GTEST_SKIP() << "sdasz80 is not installed (Debian package sdcc; lpterm-dev test installs it as root): the "
                        "README's assembler walkthrough needs it";
    const std::string text = readme();
    const std::vector<std::string> examples = examples_in(text, 4);
    TempDir dir;
    fs::copy(std::string(LPTERM_SOURCE_DIR) + "/examples", "examples", fs::copy_options::recursive);
    ASSERT_EQ(mkdir("snapshots", 0755), 0);
    const std::string samples = dir.file("examples");
    const std::map<std::string, std::string> before = folder_of(samples);
    // The examples as pasted, with a copy of the folder after each.
    std::string script = "cd examples\n";
    for (std::size_t i = 0; i < examples.size(); ++i)
        script += examples[i] + "mkdir ../snapshots/" + std::to_string(i) + " && cp ./* ../snapshots/" +
                  std::to_string(i) + "/\n";
    script += clean_up_in(text);
    TempDir::write("readme.sh", script);
    const std::string programs = fs::path(LPTERM_SIM_BINARY).parent_path().string();
    const std::string line = "cd '" + dir.path() + "' && PATH='" + programs +
                             "':\"$PATH\" bash -e -o pipefail readme.sh </dev/null >out 2>&1";
    const int w = std::system(line.c_str());
    const std::string out = TempDir::read(dir.file("out"));
    SCOPED_TRACE(script);
    ASSERT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 0) << out;
    EXPECT_NE(out.find("same\n"), std::string::npos) << out;
    // No example writes over a sample or over what an earlier one made.
    std::map<std::string, std::string> seen = before;
    for (std::size_t i = 0; i < examples.size(); ++i) {
        for (const auto& [name, content] : folder_of(dir.file("snapshots/" + std::to_string(i)))) {
            const auto earlier = seen.find(name);
            if (earlier != seen.end() && !kept_memory(name)) {
                EXPECT_EQ(content, earlier->second) << "example " << i << " wrote over " << name << ":\n"
                                                    << examples[i];
            }
            seen[name] = content;
        }
    }
    // The clean-up leaves the samples as they were, and nothing else.
    EXPECT_EQ(folder_of(samples), before);
}

TEST(UserReadme, IsMadeFromTheReadme)
{
    TempDir dir;
    const std::string line = "'" + std::string(LPTERM_SOURCE_DIR) + "/scripts/user-readme' --stdout >made";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(TempDir::read("made"), TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/docs/README.user"))
        << "docs/README.user is not what scripts/user-readme makes of README.md now: run scripts/user-readme";
    const std::string made = TempDir::read("made");
    // What only a clone has stays out; what an installed copy needs is in.
    for (const char* clone_only : {"scripts/", "build/", ".ci/", "docs/", "For developers", "<!--"})
        EXPECT_EQ(made.find(clone_only), std::string::npos) << clone_only;
    EXPECT_NE(made.find("cp -r /usr/share/doc/lpterm/examples try && cd try"), std::string::npos);
}

}  // namespace
