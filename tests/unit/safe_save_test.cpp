// The save's two calls around a writer: what safe_save_end leaves in the
// folder for a writer that succeeded and one that failed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "save/safe_save.h"
#include "tests/support/test_support.h"

namespace {

// Covers all four pairings of an existing target and the writer's result. The same bytes go to the
// stream each time, so ok alone decides whether they are kept.
TEST(SaveBeginEnd, TheNewFileTakesTheNameOnlyWhenTheWriterSucceeded)
{
    const Bytes old = {'o', 'l', 'd'}, written = {'n', 'e', 'w'};
    for (bool exists : {false, true}) {
        for (int ok : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "exists " << exists << ", ok " << ok);
            TempDir dir;
            const std::string name = dir / "out.raw";
            if (exists)
                write_bytes(name, old);
            SafeSave save;
            FILE* f = safe_save_begin(name.c_str(), &save);
            ASSERT_NE(f, nullptr);
            fwrite(written.data(), 1, written.size(), f);
            EXPECT_EQ(safe_save_end(&save, f, ok), ok ? IMG_OK : 0);
            // Only a failed save with no earlier file leaves the name absent; a failed save over
            // an existing one must leave the old bytes.
            const bool named = ok || exists;
            // Listing the whole folder also catches a working file left behind under another name.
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
