// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/file_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "sim_session.h"
#include "temp_dir.h"

namespace {

// ---- classify -------------------------------------------------------------

struct KindCase {
    const char* name;
    FileKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class Classify : public testing::TestWithParam<KindCase> {};

TEST_P(Classify, ByExtension) { EXPECT_EQ(classify(GetParam().name), GetParam().kind) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(
    Names, Classify,
    testing::Values(KindCase{"PROG.TUR", KIND_TUR}, KindCase{"prog.tur", KIND_TUR}, KindCase{"x.apl", KIND_APL},
                    KindCase{"X.APL", KIND_APL}, KindCase{"a.bas", KIND_BAS}, KindCase{"A.BAS", KIND_BAS},
                    KindCase{"img.bin", KIND_BIN}, KindCase{"IMG.BIN", KIND_BIN},
                    KindCase{"a.Tur", KIND_OTHER},  // mixed case is no extension of ours
                    KindCase{"a.aPL", KIND_OTHER}, KindCase{"noext", KIND_OTHER}, KindCase{"", KIND_OTHER},
                    KindCase{".APL", KIND_APL},    // the only dot is the first character
                    KindCase{"a.APLX", KIND_APL},  // three characters compared
                    KindCase{"a.AP", KIND_OTHER},  // the comparison stops at the end of the name
                    KindCase{"a.", KIND_OTHER}, KindCase{"a.TUR.txt", KIND_OTHER},  // the last dot counts
                    KindCase{"a.txt.BAS", KIND_BAS}, KindCase{"a.TXT", KIND_OTHER},
                    KindCase{"sub.tur/readme", KIND_OTHER},  // a folder's extension is not the file's
                    KindCase{"../sub/p.apl", KIND_APL}));

// ---- print_menu -----------------------------------------------------------

std::string entry(int e, const std::string& name)
{
    char buf[300];
    std::snprintf(buf, sizeof buf, "%2d: %-14s ", e, name.c_str());
    return buf;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class PrintMenu : public testing::Test {
protected:
    std::unique_ptr<SimSession> sim = make_sim();

    // Fills slots 1..files with F01.TUR, F02.TUR, ... and prints the menu.
    std::string menu(int files)
    {
        for (int e = 1; e <= files; ++e) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.TUR", e);
            sim->s.menu.file_names[static_cast<std::size_t>(e)] = name;
        }
        CapturedStream stream;
        print_menu(sim->s.menu, stream.file(), files + 1);
        return stream.text();
    }
    static std::string f(int e)
    {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TUR", e);
        return entry(e, name);
    }
};

TEST_F(PrintMenu, EmptyListIsTheCancelEntryAndOneEmptyLine) { EXPECT_EQ(menu(0), " 0: cancel command \n\n"); }

TEST_F(PrintMenu, FewFilesFillTheFirstColumn)
{
    EXPECT_EQ(menu(2), " 0: cancel command \n" + f(1) + "\n" + f(2) + "\n\n");
}

TEST_F(PrintMenu, FilledColumnByColumn)
{
    const auto lines = lines_of(menu(25));  // count 26: ten rows
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], " 0: cancel command " + f(10) + f(20));
    EXPECT_EQ(lines[1], f(1) + f(11) + f(21));
    EXPECT_EQ(lines[5], f(5) + f(15) + f(25));
    EXPECT_EQ(lines[6], f(6) + f(16));  // entry 26 is the empty first free slot
    EXPECT_EQ(lines[9], f(9) + f(19));
}

TEST_F(PrintMenu, ThirtyEightFilesInTenRowsThirtyNineInTwenty)
{
    const auto ten = lines_of(menu(38));
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten[0], " 0: cancel command " + f(10) + f(20) + f(30));
    EXPECT_EQ(ten[8], f(8) + f(18) + f(28) + f(38));
    EXPECT_EQ(ten[9], f(9) + f(19) + f(29));

    const auto twenty = lines_of(menu(39));
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(twenty[0], " 0: cancel command " + f(20));
    EXPECT_EQ(twenty[19], f(19) + f(39));
}

TEST_F(PrintMenu, SeventyEightFilesFillFourColumnsOfTwenty)
{
    const auto lines = lines_of(menu(78));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], " 0: cancel command " + f(20) + f(40) + f(60));
    EXPECT_EQ(lines[18], f(18) + f(38) + f(58) + f(78));
    EXPECT_EQ(lines[19], f(19) + f(39) + f(59));  // slot 79 stays empty
}

TEST_F(PrintMenu, LongNameIsShownWhole)
{
    const std::string name(40, 'n');
    sim->s.menu.file_names[1] = name + ".APL";
    CapturedStream stream;
    print_menu(sim->s.menu, stream.file(), 2);
    EXPECT_EQ(stream.text(), " 0: cancel command \n 1: " + name + ".APL \n\n");
}

// ---- build_file_list and add_matches ---------------------------------------

class FileList : public testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SimSession> sim = make_sim();

    std::string listed(int count)
    {
        std::string text;
        for (int e = 0; e < kFileSlots; ++e) {
            const std::string& name = sim->s.menu.file_names[static_cast<std::size_t>(e)];
            if (e >= 1 && e < count)
                text += name + " ";
            else
                EXPECT_TRUE(name.empty()) << "slot " << e;
        }
        return text;
    }
};

TEST_F(FileList, PatternsInOrderPerDirection)
{
    for (const char* name : {"a.BAS", "b.apl", "c.TUR", "d.APL", "e.BIN", "f.txt"})
        TempDir::write(name, "x");
    TempDir::write("r.APL", "x", 0444);
    ASSERT_EQ(mkdir("sub.APL", 0755), 0);

    int count = build_file_list(sim->s.dir, sim->s.menu, false);
    EXPECT_EQ(listed(count), "c.TUR b.apl d.APL r.APL a.BAS ");
    EXPECT_EQ(count, 6);

    count = build_file_list(sim->s.dir, sim->s.menu, true);  // read-only left out; earlier names released
    EXPECT_EQ(listed(count), "b.apl d.APL e.BIN ");
    EXPECT_EQ(count, 4);
}

TEST_F(FileList, NoMatchGivesCountOne)
{
    TempDir::write("notes.txt", "x");
    EXPECT_EQ(build_file_list(sim->s.dir, sim->s.menu, false), 1);
    EXPECT_EQ(listed(1), "");
}

TEST_F(FileList, ASessionGivenNoSearchListsNothing)
{
    TempDir::write("a.TUR", "x");
    const auto bare = std::make_unique<Session>(Session{.port = {&sim->lines, sim->clock}, .con = sim->s.con});
    EXPECT_EQ(build_file_list(bare->dir, sim->s.menu, false), 1);
    EXPECT_EQ(listed(1), "");
}

TEST_F(FileList, OnlyTheFirstSeventyEightAreListed)
{
    for (int i = 0; i < 79; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TUR", i);
        TempDir::write(name, "x");
    }
    TempDir::write("late.APL", "x");
    const int count = build_file_list(sim->s.dir, sim->s.menu, false);
    EXPECT_EQ(count, 79);
    EXPECT_EQ(sim->s.menu.file_names[1], "F00.TUR");
    EXPECT_EQ(sim->s.menu.file_names[78], "F77.TUR");
    listed(count);  // F78.TUR and late.APL nowhere, slot 79 empty
    EXPECT_EQ(add_matches(sim->s.dir, sim->s.menu, count, false, "*.APL"), 79);
}

// ---- choose_file -----------------------------------------------------------

// Read menu:  1 a.TUR  2 1.APL  3 b.APL  4 ro.APL  5 c.BAS        (count 6)
// Write menu: 1 1.APL  2 b.APL  3 x.bin                           (count 4)
// Every file holds its own name.
class ChooseFile : public testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SimSession> sim = make_sim();

    void SetUp() override
    {
        for (const char* name : {"a.TUR", "1.APL", "b.APL", "c.BAS", "x.bin"})
            TempDir::write(name, name);
        TempDir::write("ro.APL", "ro.APL", 0444);
        ASSERT_EQ(mkdir("d.APL", 0755), 0);
    }

    // Each line of input typed once the dialog has read the one before.
    ChosenFile choose(bool for_write, const std::string& input)
    {
        sim->keys.answers(input);
        const int count = build_file_list(sim->s.dir, sim->s.menu, for_write);
        return choose_file(sim->s.con, sim->s.menu, sim->s.file_kind, for_write, count);
    }
};

struct ChoiceCase {
    const char* what;
    bool for_write;
    std::string input;
    std::string chosen;  // "" when nothing was chosen
    FileKind kind;
    std::string out;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

class Choice : public ChooseFile, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choice, Answers)
{
    const ChoiceCase& c = GetParam();
    ChosenFile f = choose(c.for_write, c.input);
    EXPECT_EQ(sim->out.text(), c.out);
    EXPECT_EQ(sim->s.file_kind, c.kind);
    EXPECT_TRUE(sim->keys.empty());
    if (c.chosen.empty()) {
        EXPECT_EQ(f.file, nullptr);
        return;
    }
    ASSERT_NE(f.file, nullptr);
    if (c.for_write) {
        EXPECT_EQ(f.save.name, c.chosen);
        EXPECT_EQ(f.file, f.save.file);
        abandon_replacement(f.save);
        if (TempDir::exists(c.chosen)) {
            EXPECT_EQ(TempDir::read(c.chosen), c.chosen);  // never truncated by the dialog
        }
    } else {
        char buf[32] = {};
        EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f.file)), c.chosen);
        std::fclose(f.file);
    }
}

const std::string kPrompt = "Enter choice or new filename: ";
std::string cant(const std::string& name, const char* how)
{
    return "*** '" + name + "' can't be opened for " + how + ".\n" + kPrompt;
}
// A name that cannot be written: the reason on the next line.
std::string cant_write(const std::string& name, const std::string& reason)
{
    return "*** '" + name + "' can't be opened for write.\n" + reason + ".\n" + kPrompt;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    testing::Values(
        ChoiceCase{"Number", false, "3\n", "b.APL", KIND_APL, ""},
        ChoiceCase{"NumberOfLastEntry", false, "5\n", "c.BAS", KIND_BAS, ""},
        ChoiceCase{"ZeroCancels", false, "0\n", "", KIND_NONE, ""},
        ChoiceCase{"ZeroWithTextCancels", false, "00 please\n", "", KIND_NONE, ""},
        ChoiceCase{"FirstFreeSlot", false, "6\n1\n", "a.TUR", KIND_TUR, "Oops, we have only 5 files, your choice: "},
        ChoiceCase{"OutOfRange", false, "42\n", "", KIND_NONE, "Oops, we have only 5 files, your choice: "},
        ChoiceCase{"TooLargeForAnyType", false, "99999999999999999999999999999\n2\n", "1.APL", KIND_APL,
                   "Oops, we have only 5 files, your choice: "},
        ChoiceCase{"DigitLeadingNameIsANumber", false, "1.APL\n", "a.TUR", KIND_TUR, ""},
        ChoiceCase{"TypedName", false, "c.BAS\n", "c.BAS", KIND_BAS, ""},
        ChoiceCase{"TypedNameOfAnyKind", false, "x.bin\n", "x.bin", KIND_BIN, ""},
        ChoiceCase{"EmptyLinesAskNothing", false, "\n\nb.APL\n", "b.APL", KIND_APL, ""},
        ChoiceCase{"UnopenableName", false, "nofile.apl\nb.APL\n", "b.APL", KIND_APL, cant("nofile.apl", "read")},
        ChoiceCase{"DirectoryCannotBeRead", false, "d.APL\n", "", KIND_NONE, cant("d.APL", "read")},
        ChoiceCase{"EndOfInput", false, "", "", KIND_NONE, ""},
        ChoiceCase{"EndOfInputAfterAnError", false, "nofile\n", "", KIND_NONE, cant("nofile", "read")},
        ChoiceCase{"LastLineWithoutLineFeed", false, "b.APL", "b.APL", KIND_APL, ""},
        ChoiceCase{"OneCharacterAtEndOfInputIsEmpty", false, "b", "", KIND_NONE, ""},
        ChoiceCase{"NameWithNulByte", false, std::string("b.APL\0x\n", 8), "", KIND_NONE, cant("b.APL", "read")},
        ChoiceCase{"WriteNumber", true, "2\n", "b.APL", KIND_APL, ""},
        ChoiceCase{"WriteFirstFreeSlot", true, "4\n3\n", "x.bin", KIND_BIN,
                   "Oops, we have only 3 files, your choice: "},
        ChoiceCase{"WriteNewName", true, "new.bin\n", "new.bin", KIND_BIN, ""},
        ChoiceCase{"WriteReadOnly", true, "ro.APL\n", "", KIND_NONE, cant_write("ro.APL", "Permission denied")},
        ChoiceCase{"WriteDirectory", true, "d.APL\n", "", KIND_NONE, cant_write("d.APL", "Is a directory")},
        ChoiceCase{"WriteIntoMissingFolder", true, "nodir/x.apl\n1\n", "1.APL", KIND_APL,
                   cant_write("nodir/x.apl", "No such file or directory")},
        // A number and more is a name the number would overwrite an entry for.
        ChoiceCase{"WriteNumberAndMoreIsRefused", true, "2.BIN\n2\n", "b.APL", KIND_APL,
                   "*** '2.BIN' would choose entry 2 (b.APL); type 2 for that, or ./2.BIN for a file of that name.\n" +
                       kPrompt},
        ChoiceCase{"WriteNumberAndMoreByItsPath", true, "1.BIN\n./1.BIN\n", "1.BIN", KIND_BIN,
                   "*** '1.BIN' would choose entry 1 (1.APL); type 1 for that, or ./1.BIN for a file of that name.\n" +
                       kPrompt},
        ChoiceCase{"WriteZeroAndMoreIsRefused", true, "0.BIN\n0\n", "", KIND_NONE,
                   "*** '0.BIN' would choose entry 0 (cancel command); type 0 for that, or ./0.BIN for a file of that "
                   "name.\n" +
                       kPrompt},
        ChoiceCase{"WriteNoEntryAndMoreIsRefused", true, "7x\n3\n", "x.bin", KIND_BIN,
                   "*** '7x' would choose entry 7, which the menu does not have; type ./7x for a file of that "
                   "name.\n" +
                       kPrompt},
        ChoiceCase{"WriteNumberWithBlanksAfterIt", true, "2 \t\n", "b.APL", KIND_APL, ""}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.what); });

TEST_F(ChooseFile, NewNameIsNotCreatedBeforeTheSave)
{
    ChosenFile f = choose(true, "new.apl\n");
    ASSERT_NE(f.file, nullptr);
    EXPECT_FALSE(TempDir::exists("new.apl"));
    std::fputs("data", f.file);
    ASSERT_TRUE(commit_replacement(f.save).ok());
    EXPECT_EQ(TempDir::read("new.apl"), "data");
}

// Lines typed ahead of the dialog's reading are thrown away after every
// line it reads, a refused or empty one included; a line typed once the
// dialog asks again is read.
TEST_F(ChooseFile, EveryReadDiscardsTheTypeahead)
{
    struct Case {
        std::string typed_at_once;
        std::string discarded;
        std::string out;
        FileKind kind;
    };
    for (const Case& c : {Case{"\nb.APL\n", "b.APL\n", "", KIND_BAS},
                          Case{"9\n2\n", "2\n", "Oops, we have only 5 files, your choice: ", KIND_BAS},
                          Case{"nofile\nb.APL\nc.BAS\n", "b.APL\nc.BAS\n", cant("nofile", "read"), KIND_BAS},
                          Case{"3\n0\n", "0\n", "", KIND_APL}}) {
        sim = make_sim();
        sim->keys.type(c.typed_at_once);
        sim->keys.line("5");
        ChosenFile f = choose_file(sim->s.con, sim->s.menu, sim->s.file_kind, false,
                                   build_file_list(sim->s.dir, sim->s.menu, false));
        ASSERT_NE(f.file, nullptr);
        std::fclose(f.file);
        EXPECT_EQ(sim->keys.discarded(), c.discarded) << c.typed_at_once;
        EXPECT_EQ(sim->out.text(), c.out) << c.typed_at_once;
        EXPECT_EQ(sim->s.file_kind, c.kind) << c.typed_at_once;
    }
}

TEST_F(ChooseFile, LongNamesCountUpToTheNameLimit)
{
    const std::string longest = std::string(kMaxNameBytes - 4, 'n') + ".tur";
    TempDir::write(longest, "long");
    ChosenFile f = choose(false, longest + "\n");
    ASSERT_NE(f.file, nullptr);
    std::fclose(f.file);
    EXPECT_EQ(sim->s.file_kind, KIND_TUR);

    // One byte more cannot name a file; it is refused, never cut to another name.
    const std::string line = std::string(300, 'n') + ".tur";
    TempDir::write(line.substr(0, kMaxNameBytes), "cut");
    sim->out.text();
    f = choose(false, line + "\n");
    EXPECT_EQ(f.file, nullptr);
    EXPECT_EQ(sim->out.text(), cant(line.substr(0, kMaxNameBytes + 1), "read"));
    EXPECT_EQ(sim->s.file_kind, KIND_NONE);
}

TEST_F(ChooseFile, TheLongestNameCanBeSaved)
{
    const std::string longest = std::string(kMaxNameBytes - 4, 'n') + ".apl";
    for (const char* before : {"", "old"}) {
        if (*before != '\0')
            TempDir::write(longest, before);
        ChosenFile f = choose(true, longest + "\n");
        ASSERT_NE(f.file, nullptr) << sim->out.text();
        std::fputs("data", f.file);
        ASSERT_TRUE(commit_replacement(f.save).ok());
        EXPECT_EQ(TempDir::read(longest), "data");
        // The fixture's seven entries and the saved file: no temporary file left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 8);
    }
}

TEST_F(ChooseFile, NamedPipeWithoutWriterOpensAsEmptyInsteadOfWaiting)
{
    ASSERT_EQ(mkfifo("pipe.tur", 0644), 0);
    ChosenFile f = choose(false, "pipe.tur\n");
    ASSERT_NE(f.file, nullptr);
    EXPECT_EQ(std::fgetc(f.file), EOF);
    std::fclose(f.file);
}

TEST_F(ChooseFile, FileDialogPrintsTheMenuAndPrompt)
{
    sim->keys.line("0");
    ChosenFile f = file_dialog(sim->s.con, sim->s.dir, sim->s.menu, sim->s.file_kind, true);
    EXPECT_EQ(f.file, nullptr);
    EXPECT_EQ(sim->out.text(), "\nUpload options to choose from:\n\n 0: cancel command \n" + entry(1, "1.APL") + "\n" +
                                   entry(2, "b.APL") + "\n" + entry(3, "x.bin") + "\n\n" + kPrompt);
}

}  // namespace
