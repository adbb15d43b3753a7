// Linked into every test executable: the test program, and whatever it
// starts, has a temporary folder of its own ($TMPDIR), removed with
// everything in it when the program ends. In the shared one every run left
// behind what the program under test keeps there by design (its private
// temporary folder "velto-<uid>", which only a user's own cleaning removes)
// and the runtime folder that Qt makes there when no XDG_RUNTIME_DIR is set
// ("runtime-<user>"); and the tests that ran at once shared that private
// folder.
//
// The folder is made when the tests start, not when the program is loaded:
// a test program that enters a network namespace executes itself anew first,
// and a folder made before that would be left with no one to remove it. It
// goes after main has returned, since a suite's application is deleted after
// its tests and may still write there. A test that removes what it makes
// still does so: this is for what the program under test keeps, and for a
// test that a failure stopped half-way.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tempfolder.h"

namespace
{

class OwnTempFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A run that keeps its scratch folders to be looked at afterwards
        // keeps them where they were.
        if (std::getenv("VELTO_KEEP_SCRATCH"))
            return;
        static const TempFolder folder("velto-test");
        if (!folder.path().empty())
            ::setenv("TMPDIR", folder.path().c_str(), 1);
    }
};

[[maybe_unused]] ::testing::Environment *const g_ownTempFolder =
    ::testing::AddGlobalTestEnvironment(new OwnTempFolder);

} // namespace
