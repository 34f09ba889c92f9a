// The save's two calls around a writer: what safe_save_end leaves in the
// folder for a writer that succeeded and one that failed.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "save/safe_save.h"
#include "tests/support/test_support.h"

namespace {

// An old file removed by someone else while the picture is written has
// nothing left to keep: the new file takes the name all the same.
TEST(SaveBeginEnd, TheNewFileTakesTheNameOnlyWhenTheWriterSucceeded)
{
    const Bytes old = {'o', 'l', 'd'}, written = {'n', 'e', 'w'};
    struct Case {
        bool exists;   // an old file to replace
        bool removed;  // and it goes between the begin and the end
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        for (int ok : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "exists " << c.exists << ", removed " << c.removed
                                            << ", ok " << ok);
            TempDir dir;
            const std::string name = dir / "out.raw";
            if (c.exists)
                write_bytes(name, old);
            SafeSave save;
            FILE* f = safe_save_begin(name.c_str(), &save);
            ASSERT_NE(f, nullptr);
            fwrite(written.data(), 1, written.size(), f);
            if (c.removed) {
                ASSERT_EQ(remove(name.c_str()), 0);
            }
            EXPECT_EQ(safe_save_end(&save, f, ok), ok ? IMG_OK : 0);
            const bool named = ok || (c.exists && !c.removed);
            EXPECT_EQ(folder_entries(dir.path),
                      named ? std::vector<std::string>{"out.raw"} : std::vector<std::string>{});
            if (named) {
                EXPECT_EQ(read_bytes(name), ok ? written : old);
            }
        }
    }
}

TEST(SaveBeginEnd, AFolderThatIsNotThereGivesNoStream)
{
    TempDir dir;
    SafeSave save;
    // With no stream there is nothing to finish, so safe_save_end is not called.
    EXPECT_EQ(safe_save_begin((dir / "missing/out.raw").c_str(), &save), nullptr);
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{});
}

}  // namespace
