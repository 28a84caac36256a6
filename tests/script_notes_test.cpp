// SPDX-License-Identifier: GPL-2.0-or-later
// What is said about an upload script that may not be the user's own.
#include "terminal/script_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table. The owner and mode go into a hand-made stat, and notes lists the exact
// messages expected, in order; an empty list means that nothing is said.
struct NoteCase {
    const char* what;
    uid_t owner;
    mode_t mode;
    std::vector<std::string> notes;
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.what; }

class ScriptNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(ScriptNotes, OwnerAndWriteAccess)
{
    const NoteCase& c = GetParam();
    // Zeroed first, so only the owner and the mode can make a row differ.
    struct stat st {};
    st.st_uid = c.owner;
    st.st_mode = S_IFREG | c.mode;
    // The user id passed is 1000, so owner 1001 is somebody else and gets a note, while root's
    // file gets none. Whole lists are compared, so the owner note must come before the write note.
    EXPECT_EQ(script_notes("UPLOAD.APL", st, 1000, "bob"), c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptNotes,
    testing::Values(NoteCase{"own", 1000, 0644, {}}, NoteCase{"roots", 0, 0644, {}},
                    NoteCase{"group_may_write", 1000, 0664, {}},
                    NoteCase{"another_users", 1001, 0644, {"Note: UPLOAD.APL belongs to user bob"}},
                    NoteCase{"others_may_write", 1000, 0646, {"Note: UPLOAD.APL can be changed by others"}},
                    NoteCase{"roots_others_may_write", 0, 0666, {"Note: UPLOAD.APL can be changed by others"}},
                    NoteCase{"both",
                             1001,
                             0666,
                             {"Note: UPLOAD.APL belongs to user bob", "Note: UPLOAD.APL can be changed by others"}}),
    [](const testing::TestParamInfo<NoteCase>& i) { return std::string(i.param.what); });

TEST(UserName, LoginNameOrNumber)
{
    EXPECT_EQ(user_name(0), "root");
    // This id fits an unsigned 32-bit number but not a signed one. The test relies on no account
    // having it, so the number itself comes back.
    EXPECT_EQ(user_name(4000000000u), "4000000000");
}

}  // namespace
