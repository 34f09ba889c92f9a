// The save of the Windows build, run as a user runs it: names outside the
// ANSI code page and paths past 260 characters, a target another program
// holds open, a read-only target, and a save killed or interrupted half
// way. Whatever happens, the target is the whole old file or the whole new
// one, and nothing else is left in its folder.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/bmp/bmp.h"
#include "tests/support/test_support.h"

namespace {

std::wstring wide(const std::string& utf8)
{
    std::wstring w(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), (int)w.size());
    w.resize(n > 0 ? (size_t)n - 1 : 0);
    return w;
}

// The long form of a whole path with its drive, which the wide calls take
// at any length.
std::wstring long_form(const std::string& utf8)
{
    std::wstring w = wide(utf8);
    for (wchar_t& c : w)
        if (c == L'/')
            c = L'\\';
    // A path from the root of the current drive (the build's, under wine)
    // stays as it is.
    return w.size() > 2 && w[1] == L':' ? L"\\\\?\\" + w : w;
}

Bytes read_wide(const std::string& path)
{
    Bytes bytes;
    const HANDLE h = CreateFileW(long_form(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    unsigned char block[65536];
    DWORD n = 0;
    while (ReadFile(h, block, sizeof block, &n, nullptr) && n > 0)
        bytes.insert(bytes.end(), block, block + n);
    CloseHandle(h);
    return bytes;
}

void copy_wide(const std::string& from, const std::string& to)
{
    ASSERT_TRUE(CopyFileW(long_form(from).c_str(), long_form(to).c_str(), FALSE)) << to;
}

// The names in `folder`, in UTF-8.
std::vector<std::string> entries_wide(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((long_form(folder) + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring n = found.cFileName;
        if (n == L"." || n == L"..")
            continue;
        char utf8[MAX_PATH * 4];
        WideCharToMultiByte(CP_UTF8, 0, n.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
        names.push_back(utf8);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// A picture and its 3x2 clip at the centre, as the program saves it.
struct Clipped {
    TempDir dir;
    std::string input = dir / "in.bmp";
    Bytes clip;
    Clipped()
    {
        copy_wide(data_path("bmp/rgb24_w5.bmp"), input);
        const RunResult r = run_framsel({input, dir / "clip.bmp", "/H3", "/V2"});
        EXPECT_EQ(r.status, 1) << r.err;
        clip = read_bytes(dir / "clip.bmp");
        EXPECT_FALSE(clip.empty());
    }
};

// A folder path of about `length` bytes under `base`, made.
std::string deep_folder(const std::string& base, size_t length)
{
    std::string path = base;
    for (int k = 0; path.size() < length; k++) {
        path += "/" + std::string(40, (char)('a' + k));
        CreateDirectoryW(long_form(path).c_str(), nullptr);
    }
    return path;
}

TEST(WindowsSave, NamesOutsideTheAnsiCodePageAndLongPathsSaveInPlaceAndAnew)
{
    Clipped c;
    struct Case {
        const char* label;
        std::string folder;
        std::string name;
    };
    const std::string deep = deep_folder(c.dir.path, 300);
    const Case cases[] = {
        {"plain", c.dir / "plain", "p.bmp"},
        {"non-ANSI", c.dir / "\xce\xa9mega", "\xce\xa9mega.bmp"},
        {"CJK", c.dir / "\xe4\xb8\xad\xe6\x96\x87", "\xe5\x9b\xbe.bmp"},
        {"300 bytes", deep, "Long-\xce\xa9.bmp"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        CreateDirectoryW(long_form(k.folder).c_str(), nullptr);
        const std::string name = k.folder + "/" + k.name;
        EXPECT_GE(name.size(), k.folder == deep ? 300u : 0u);
        copy_wide(c.input, name);
        const std::string anew = k.folder + "/new-" + k.name;
        const RunResult to_new = run_framsel({name, anew, "/H3", "/V2"});
        EXPECT_EQ(to_new.status, 1) << to_new.err;
        EXPECT_EQ(to_new.out.substr(to_new.out.rfind("Done ")), "Done " + anew + "\n");
        EXPECT_EQ(read_wide(anew), c.clip);
        const RunResult in_place = run_framsel({name, "/H3", "/V2"});
        EXPECT_EQ(in_place.status, 1) << in_place.err;
        EXPECT_EQ(read_wide(name), c.clip);
        std::vector<std::string> both = {"new-" + k.name, k.name};
        std::sort(both.begin(), both.end());
        std::vector<std::string> left = entries_wide(k.folder);
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [&](const std::string& e) { return e.size() == 40; }),
                   left.end());
        EXPECT_EQ(left, both);
    }
}

// Another program holds the target open, sharing it more or less: the save
// replaces it or fails, and either way leaves a whole file and nothing
// else. An in-place save holds its own input open while it reads.
TEST(WindowsSave, ATargetHeldOpenIsReplacedWholeOrKeptWhole)
{
    struct Case {
        const char* label;
        DWORD share;  // 0: nobody holds the target
        bool in_place;
    };
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Case cases[] = {
        {"in place", 0, true},
        {"shared for deletion", all, false},
        {"shared as the C library opens", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"shared for reading only", FILE_SHARE_READ, false},
        {"in place, held elsewhere", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Clipped c;
        const std::string target = c.dir / "target.bmp";
        const Bytes old = k.in_place ? read_bytes(c.input) : Bytes{'o', 'l', 'd'};
        if (!k.in_place)
            write_bytes(target, old);
        const std::string& held_name = k.in_place ? c.input : target;
        HANDLE held = INVALID_HANDLE_VALUE;
        if (k.share)
            held = CreateFileW(long_form(held_name).c_str(), GENERIC_READ, k.share, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(held != INVALID_HANDLE_VALUE, k.share != 0);
        const RunResult r = k.in_place ? run_framsel({c.input, "/H3", "/V2"})
                                       : run_framsel({c.input, target, "/H3", "/V2"});
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        const Bytes now = read_bytes(held_name);
        if (r.status == 1) {
            EXPECT_EQ(now, c.clip);
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.err.find("Error: unable to save image"), std::string::npos) << r.err;
            EXPECT_EQ(now, old);
        }
        if (k.share == 0) {
            EXPECT_EQ(r.status, 1) << "an in-place save closes its input before the rename";
        }
        std::vector<std::string> want = {"clip.bmp", "in.bmp"};
        if (!k.in_place)
            want.push_back("target.bmp");
        EXPECT_EQ(folder_entries(c.dir.path), want);
    }
}

TEST(WindowsSave, AReadOnlyTargetIsRefusedAndKept)
{
    Clipped c;
    const std::string target = c.dir / "kept.bmp";
    const Bytes old = {'o', 'l', 'd'};
    write_bytes(target, old);
    ASSERT_TRUE(SetFileAttributesW(long_form(target).c_str(), FILE_ATTRIBUTE_READONLY));
    const RunResult r = run_framsel({c.input, target, "/H3", "/V2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner + "Error: unable to save image '" + target +
                         "'\nReason: Permission denied\n");
    EXPECT_EQ(read_bytes(target), old);
    EXPECT_EQ(GetFileAttributesW(long_form(target).c_str()) & FILE_ATTRIBUTE_READONLY,
              (DWORD)FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(folder_entries(c.dir.path), (std::vector<std::string>{"clip.bmp", "in.bmp", "kept.bmp"}));
}

// The program started with its streams on NUL.
PROCESS_INFORMATION start_framsel(const std::vector<std::string>& args)
{
    std::wstring line = L"\"" + wide(FRAMSEL_BIN) + L"\"";
    for (const std::string& a : args)
        line += L" \"" + wide(a) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = start.hStdOutput = start.hStdError = nul;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process))
        ADD_FAILURE() << "cannot start " << FRAMSEL_BIN;
    CloseHandle(nul);
    return process;
}

// Whether a file of the save (its hidden temporary name) is in `folder`,
// waiting up to ten seconds for one to appear while `process` runs.
bool save_under_way(const std::string& folder, HANDLE process)
{
    for (int k = 0; k < 2000; k++) {
        for (const std::string& e : folder_entries(folder))
            if (e.rfind(".framsel-", 0) == 0)
                return true;
        if (WaitForSingleObject(process, 5) == WAIT_OBJECT_0)
            return false;
    }
    return false;
}

// The test's own answer to the Ctrl-C it sends its console: handled, so
// that only the program ends.
BOOL WINAPI ctrl_c_handled(DWORD event)
{
    return event == CTRL_C_EVENT;
}

// Killed, or sent Ctrl-C, while it writes a large clip over an existing
// file: the old file stays, and the new one goes with the process.
TEST(WindowsSave, ASaveKilledOrInterruptedLeavesTheOldFileAndNothingElse)
{
    TempDir dir;
    const std::string input = dir / "large.bmp";
    Image picture = make_rgb_image(3000, 3000);
    ASSERT_EQ(write_file(&BMP_CODEC, input, picture), IMG_OK);
    image_free(&picture);
    const std::string target = dir / "target.pcx";
    const Bytes old = {'o', 'l', 'd'};
    // Ctrl-C goes to every process of a console: the test leaves the one
    // it was started in (under ctest, wine's stand-in for none) for one of
    // its own, which the program shares.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ASSERT_TRUE(SetConsoleCtrlHandler(ctrl_c_handled, TRUE));
    for (const bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "killed" : "Ctrl-C");
        write_bytes(target, old);
        const PROCESS_INFORMATION p = start_framsel({input, target, "/H2990", "/V2990"});
        ASSERT_NE(p.hProcess, nullptr);
        const bool under_way = save_under_way(dir.path, p.hProcess);
        EXPECT_TRUE(under_way) << "the save ended before its file was seen";
        if (under_way) {
            EXPECT_TRUE(kill ? TerminateProcess(p.hProcess, 9)
                             : GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
                << GetLastError();
        }
        if (WaitForSingleObject(p.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(p.hProcess, 9);
        WaitForSingleObject(p.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(p.hProcess, &code);
        CloseHandle(p.hThread);
        CloseHandle(p.hProcess);
        EXPECT_EQ(code, kill ? 9u : (DWORD)STATUS_CONTROL_C_EXIT);
        EXPECT_EQ(read_bytes(target), old);
        EXPECT_EQ(folder_entries(dir.path),
                  (std::vector<std::string>{"large.bmp", "target.pcx"}));
    }
    SetConsoleCtrlHandler(ctrl_c_handled, FALSE);
}

}  // namespace
