// The save's calls around a writer: what the output's name is found to
// stand for, and what safe_save_end leaves in the folder for a writer that
// succeeded and one that failed.
#include <sys/stat.h>
#include <unistd.h>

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
            SaveTarget target;
            ASSERT_EQ(save_target_find(name.c_str(), &target), IMG_OK);
            SafeSave save;
            FILE* f = safe_save_begin(&target, &save);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(target.folder, -1) << "the save holds the folder now";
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

// What the record holds for each kind of output: the folder and entry of
// a file to write beside (after links), or an output written directly.
TEST(SaveBeginEnd, TheTargetTellsWhatTheNameStandsFor)
{
    TempDir dir;
    write_bytes(dir / "old.raw", {1, 2, 3});
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real/made.raw", (dir / "dangling.raw").c_str()), 0);
    struct Case {
        std::string name;
        bool found, exists, direct;
        const char* entry;  // for a file written beside its target
    };
    const Case cases[] = {
        {dir / "old.raw", true, true, false, "old.raw"},
        {dir / "new.raw", true, false, false, "new.raw"},
        {dir / "dangling.raw", true, false, false, "made.raw"},
        {"/dev/null", true, false, true, nullptr},
        {dir / "real", true, false, true, nullptr},
        {dir / "missing/out.raw", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveTarget target;
        EXPECT_EQ(save_target_find(c.name.c_str(), &target), c.found ? IMG_OK : 0);
        EXPECT_EQ(target.name, c.found ? c.name.c_str() : nullptr);
        EXPECT_EQ(target.exists, c.exists);
        EXPECT_EQ(target.direct, c.direct);
        EXPECT_EQ(target.descriptor, -1);
        EXPECT_EQ(target.folder >= 0, c.entry != nullptr);
        if (c.entry) {
            EXPECT_STREQ(target.entry, c.entry);
        }
        save_target_free(&target);
        EXPECT_EQ(target.folder, -1);
    }
}

TEST(SaveBeginEnd, ANameNotFoundGivesNoStream)
{
    TempDir dir;
    SaveTarget target;
    EXPECT_EQ(save_target_find((dir / "missing/out.raw").c_str(), &target), 0);
    SafeSave save;
    EXPECT_EQ(safe_save_begin(&target, &save), nullptr);
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{});
}

}  // namespace
