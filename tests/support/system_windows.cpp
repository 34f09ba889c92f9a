// The test support's calls on Windows: temporary folders through
// std::filesystem, programs run by CreateProcessW with their streams in
// files. There is no shell, no other user and nothing to mount: the tests
// that need them are labelled linux-only.
#include "tests/support/test_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/system.h"

namespace fs = std::filesystem;

static fs::path u8path(const std::string& s)
{
    return fs::path(std::u8string(s.begin(), s.end()));
}

// A path in UTF-8, with forward slashes.
static std::string utf8(const fs::path& p)
{
    const std::u8string u = p.generic_u8string();
    return std::string(u.begin(), u.end());
}

static std::wstring wide(const std::string& utf8)
{
    std::wstring w(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), (int)w.size());
    w.resize(n > 0 ? (size_t)n - 1 : 0);
    return w;
}

// The long form of a whole path with its drive; a path from the root of
// the current drive (the build's, under wine) stays as it is.
static std::wstring long_form(const std::string& utf8)
{
    std::wstring w = wide(utf8);
    for (wchar_t& c : w)
        if (c == L'/')
            c = L'\\';
    return w.size() > 2 && w[1] == L':' ? L"\\\\?\\" + w : w;
}

FILE* fopen_path(const std::string& path, const char* mode)
{
    return _wfopen(long_form(path).c_str(), wide(mode).c_str());
}

bool make_folder(const std::string& path)
{
    return CreateDirectoryW(long_form(path).c_str(), nullptr);
}

bool make_fifo(const std::string&)
{
    return false;
}

FILE* temp_stream()
{
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"fst", 0, name))
        return nullptr;
    const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 TRUNCATE_EXISTING,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return nullptr;
    }
    const int fd = _open_osfhandle((intptr_t)h, _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* const f = _fdopen(fd, "w+b");
    if (!f)
        _close(fd);
    return f;
}

TempDir::TempDir(const char* base)
{
    std::error_code error;
    const fs::path root = base ? u8path(base) : fs::temp_directory_path(error);
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        char name[40];
        snprintf(name, sizeof name, "framsel-test-%lu-%u", GetCurrentProcessId(),
                 (unsigned)(GetTickCount64() + attempt * 7919u) % 1000000u);
        const fs::path made = root / name;
        if (fs::create_directory(made, error)) {
            path = utf8(made);
            return;
        }
    }
    ADD_FAILURE() << "no temporary folder in " << utf8(root);
}

// Removes the folder `path` (a long form) and all it holds, read-only
// files and paths past 260 characters included.
static bool remove_tree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring inner = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(inner);
            } else {
                SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(inner.c_str());
            }
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    return RemoveDirectoryW(path.c_str());
}

TempDir::~TempDir()
{
    std::wstring long_path = L"\\\\?\\" + wide(path);
    for (wchar_t& c : long_path)
        if (c == L'/')
            c = L'\\';
    if (!path.empty() && !remove_tree(long_path))
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

void make_sparse(const std::string& path, const Bytes& head, int64_t size)
{
    write_bytes(path, head);
    std::error_code error;
    fs::resize_file(u8path(path), (std::uintmax_t)size, error);
    ASSERT_FALSE(error) << path;
}

std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(u8path(folder), error))
        names.push_back(utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

bool file_exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(u8path(path), error));
}

// One argument quoted as the C library's parser takes it back.
static std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring q = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            slashes++;
            continue;
        }
        q.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(2 * slashes, L'\\');
    return q + L"\"";
}

// A file the child writes a stream into, inheritable.
static HANDLE capture_file(const std::wstring& name)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

RunResult run_argv(const std::vector<std::string>& argv)
{
    interop_check(argv);
    RunResult result;
    std::wstring line;
    for (const std::string& a : argv)
        line += (line.empty() ? L"" : L" ") + quoted(wide(a));
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    char tag[48];
    snprintf(tag, sizeof tag, "framsel-run-%lu-%llu", GetCurrentProcessId(),
             (unsigned long long)GetTickCount64());
    const std::wstring out_name = (temp / (std::string(tag) + ".out")).wstring();
    const std::wstring err_name = (temp / (std::string(tag) + ".err")).wstring();
    const HANDLE out = capture_file(out_name);
    const HANDLE err = capture_file(err_name);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.status = (int)code;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << argv[0];
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    result.out = slurp_and_remove(utf8(out_name));
    result.err = slurp_and_remove(utf8(err_name));
    return result;
}

RunResult run_shell(const std::string& command)
{
    ADD_FAILURE() << "no shell on Windows: " << command;
    return RunResult{};
}

std::string as_nobody(const std::string& command, const std::string&)
{
    return command;
}

char** environment_entries()
{
    return _environ;
}

TmpfsMount::TmpfsMount(const std::string& where) : path(where) {}

TmpfsMount::~TmpfsMount() {}

BindfsMount::BindfsMount(const std::string&, const std::string& where, const std::string&)
    : mountpoint(where)
{
}

BindfsMount::~BindfsMount() {}
