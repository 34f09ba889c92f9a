// Format selection and the safe save.
#include "formats/format.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/bmp/bmp.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pcx/pcx.h"
#include "formats/raw.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff.h"

constexpr int JPEG_SAVE_QUALITY = 75;

FileFormat format_of(const char* name)
{
    const size_t n = strlen(name);
    const size_t lowest = n > 5 ? n - 5 : 0;
    size_t dot = n;
    for (size_t i = n; i > lowest; i--) {
        if (name[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    // No dot, a trailing dot, or a dot before a backslash: no extension.
    if (dot == n || dot + 1 == n || name[dot + 1] == '\\')
        return FORMAT_RAW;

    char ext[5] = {0};
    for (size_t i = dot + 1, k = 0; i < n && k < 4; i++, k++) {
        const char c = name[i];
        ext[k] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    if (strcmp(ext, "BMP") == 0)
        return FORMAT_BMP;
    if (strcmp(ext, "PCX") == 0)
        return FORMAT_PCX;
    if (strcmp(ext, "TIF") == 0)
        return FORMAT_TIFF;
    if (strcmp(ext, "TGA") == 0)
        return FORMAT_TGA;
    if (strcmp(ext, "JPG") == 0 || strcmp(ext, "JIF") == 0)
        return FORMAT_JPEG;
    return FORMAT_RAW;
}

// Folders, FIFOs and devices are refused before anything is opened: the
// readers open a file more than once, which would hang on a FIFO.
static bool load_is_regular(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

int load_info(const char* name, ImageInfo* info, int width, int height)
{
    if (!load_is_regular(name))
        return 0;
    switch (format_of(name)) {
    case FORMAT_BMP:
        return bmp_read_info(name, info);
    case FORMAT_PCX:
        return pcx_read_info(name, info);
    case FORMAT_TIFF:
        return tiff_read_info(name, info);
    case FORMAT_TGA:
        return tga_read_info(name, info);
    case FORMAT_JPEG:
        return jpg_read_info(name, info);
    case FORMAT_RAW:
        break;
    }
    return raw_read_info(name, info, width, height);
}

int load_window(const char* name, Image* image, ImageWindow window, int width, int height)
{
    if (!load_is_regular(name))
        return 0;
    switch (format_of(name)) {
    case FORMAT_BMP:
        return bmp_read_window(name, image, window);
    case FORMAT_PCX:
        return pcx_read_window(name, image, window);
    case FORMAT_TIFF:
        return tiff_read_window(name, image, window);
    case FORMAT_TGA:
        return tga_read_window(name, image, window);
    case FORMAT_JPEG:
        return jpg_read_window(name, image, window);
    case FORMAT_RAW:
        break;
    }
    return raw_read_window(name, image, window, width, height);
}

int load_image(const char* name, Image* image, int width, int height)
{
    ImageInfo info;
    if (!load_info(name, &info, width, height))
        return 0;
    return load_window(name, image, ImageWindow{0, 0, info.width, info.height}, width, height);
}

int save_image_direct(FileFormat format, const char* path, Image image)
{
    switch (format) {
    case FORMAT_BMP:
        return image.kind == IMG_RGB ? bmp_write_rgb24(path, image)
                                     : bmp_write_indexed8(path, image);
    case FORMAT_PCX:
        return pcx_write(path, image);
    case FORMAT_TIFF:
        return tiff_write(path, image);
    case FORMAT_TGA:
        return tga_write(path, image);
    case FORMAT_JPEG:
        return jpg_write(path, image, JPEG_SAVE_QUALITY);
    case FORMAT_RAW:
        break;
    }
    return image.kind == IMG_GRAY ? raw_write_gray(path, image) : raw_write_rgb(path, image);
}

// The save in progress: its private folder and the temporary file in it,
// removed by the signal handler if the process is interrupted before the
// rename.
static char* volatile g_pending_folder = nullptr;
static char* volatile g_pending_temp = nullptr;

static void remove_temp_and_reraise(int sig)
{
    char* temp = g_pending_temp;
    char* folder = g_pending_folder;
    if (temp)
        unlink(temp);
    if (folder)
        rmdir(folder);
    signal(sig, SIG_DFL);
    raise(sig);
}

static const int k_cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int k_cleanup_signal_count = 3;

static void install_cleanup(struct sigaction* saved)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_temp_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < k_cleanup_signal_count; i++)
        sigaddset(&sa.sa_mask, k_cleanup_signals[i]);
    for (int i = 0; i < k_cleanup_signal_count; i++)
        sigaction(k_cleanup_signals[i], &sa, &saved[i]);
}

static void restore_cleanup(const struct sigaction* saved)
{
    for (int i = 0; i < k_cleanup_signal_count; i++)
        sigaction(k_cleanup_signals[i], &saved[i], nullptr);
}

static void sync_folder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Makes the new file take the place of the old one's permissions and owner
// and puts it on the disk, since the old contents go once it is renamed.
static int settle_replacement(int fd, const struct stat& existing)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return 0;
    if (existing.st_uid != now.st_uid || existing.st_gid != now.st_gid) {
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            // Not permitted to keep the owner: keep the group if possible.
            (void)!fchown(fd, (uid_t)-1, existing.st_gid);
        }
    }
    fchmod(fd, existing.st_mode & 07777);
    return fsync(fd) == 0 ? IMG_OK : 0;
}

// Writes through a temporary file and renames it over `target` once the
// writer has succeeded. `existing` is the stat of the file being replaced,
// or null for a new file. The temporary file lives in a private folder
// (mode 0700) made beside the target, so that the writer creates it afresh
// by its name: nobody else can put another file there, and a file created
// new, not truncated, is not flushed whole when it is closed, as ext4 does
// for a truncated file.
static int save_via_temp(FileFormat format, const std::string& target,
                         const struct stat* existing, Image image)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string temp_folder = folder + (slash == std::string::npos ? "/" : "") + ".framsel-XXXXXX";

    struct sigaction saved[k_cleanup_signal_count];
    sigset_t block, previous;
    sigemptyset(&block);
    for (int i = 0; i < k_cleanup_signal_count; i++)
        sigaddset(&block, k_cleanup_signals[i]);
    install_cleanup(saved);

    // The names are published to the handler in the same blocked window in
    // which the folder is made, so an interrupt never leaves them behind.
    sigprocmask(SIG_BLOCK, &block, &previous);
    const bool made = mkdtemp(&temp_folder[0]) != nullptr;
    const std::string temp = temp_folder + "/new";
    if (made) {
        g_pending_folder = &temp_folder[0];
        g_pending_temp = const_cast<char*>(temp.c_str());
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (!made) {
        restore_cleanup(saved);
        return 0;
    }

    int ok = save_image_direct(format, temp.c_str(), image);
    if (ok && existing) {
        const int fd = open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ok = fd >= 0 && settle_replacement(fd, *existing);
        if (fd >= 0)
            close(fd);
    }

    sigprocmask(SIG_BLOCK, &block, &previous);
    if (ok && rename(temp.c_str(), target.c_str()) != 0)
        ok = 0;
    if (!ok)
        unlink(temp.c_str());
    rmdir(temp_folder.c_str());
    g_pending_temp = nullptr;
    g_pending_folder = nullptr;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    restore_cleanup(saved);

    if (ok && existing)
        sync_folder(folder);
    return ok ? IMG_OK : 0;
}

int save_image(const char* name, Image image)
{
    if (!image.valid)
        return 0;
    const FileFormat format = format_of(name);

    struct stat st;
    if (stat(name, &st) != 0) {
        struct stat lst;
        // A dangling link is written through, creating the file it names;
        // there are no old contents to protect.
        if (errno != ENOENT || lstat(name, &lst) == 0)
            return save_image_direct(format, name, image);
        return save_via_temp(format, name, nullptr, image);
    }
    // Devices, FIFOs and folders are opened as they are: a folder fails.
    if (!S_ISREG(st.st_mode))
        return save_image_direct(format, name, image);

    // An existing file the user may not write to fails as opening it for
    // writing would, rather than being replaced.
    const int probe = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0)
        return 0;
    close(probe);

    // A link stays a link: the file it points to is the one replaced.
    char* resolved = realpath(name, nullptr);
    if (!resolved)
        return 0;
    const std::string target(resolved);
    free(resolved);
    return save_via_temp(format, target, &st, image);
}
