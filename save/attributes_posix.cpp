// The copy of an old file's owner, mode and extended attributes onto its
// replacement, through the descriptors of both.
#include "save/attributes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "image/buffer.h"
#include "image/image.h"
#include "image/reason.h"

// The extended attributes that say who may use a file: its ACLs. The
// group bits of a file with an access ACL hold the ACL's mask, not the
// owning group's rights, so the mode without the ACL would give the owning
// group the mask's rights. A failure to copy one of these fails the save.
static const char* const SAVE_ACCESS_ATTRIBUTES[] = {
    "system.posix_acl_access", "system.posix_acl_default", "system.nfs4_acl",
    "system.nfs4acl",          "system.richacl",
};
constexpr char SAVE_ACCESS_ACL[] = "system.posix_acl_access";

// Attributes the kernel computes from the old file's contents and metadata
// (integrity hashes), wrong for the new file: never copied.
static const char* const SAVE_OLD_CONTENT_ATTRIBUTES[] = {"security.evm", "security.ima"};

constexpr int SAVE_ATTRIBUTE_TRIES = 8;

static bool name_listed(const char* name, const char* const* list, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (strcmp(name, list[i]) == 0)
            return true;
    }
    return false;
}

// The list of `fd`'s attribute names (`name` null) or the value of one,
// in a block of its own that is made again if the attribute grows between
// the two calls. Answers the size, or -1 with errno set.
static ssize_t attribute_read(int fd, const char* name, BufferPtr* out)
{
    for (int attempt = 0; attempt < SAVE_ATTRIBUTE_TRIES; attempt++) {
        const ssize_t size = name ? fgetxattr(fd, name, nullptr, 0) : flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return size;
        out->reset(buffer_alloc((size_t)size));
        if (!*out) {
            errno = ENOMEM;
            return -1;
        }
        const ssize_t got = name ? fgetxattr(fd, name, out->get(), (size_t)size)
                                 : flistxattr(fd, (char*)out->get(), (size_t)size);
        if (got >= 0 || errno != ERANGE)
            return got;
    }
    errno = ERANGE;
    return -1;
}

// An attribute the file system or the user's rights do not let through
// (security.* without the privilege, a namespace the file system lacks), or
// one gone meanwhile: the copy goes on without it.
static bool attribute_refused(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP ||
           error == ENODATA;
}

// Copies the extended attributes of the old file `from` to the new file
// `to`, as `cp -a` does. An access attribute that cannot be copied (other
// than one gone meanwhile) answers 0.
static int attributes_copy(int from, int to)
{
    BufferPtr names;
    const ssize_t length = attribute_read(from, nullptr, &names);
    if (length < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP ? IMG_OK : reason_fail_errno();
    const char* list = (const char*)names.get();
    for (ssize_t at = 0; at < length;) {
        const char* name = list + at;
        const size_t name_length = strnlen(name, (size_t)(length - at));
        at += (ssize_t)name_length + 1;
        if (name_length == 0 || at > length ||
            name_listed(name, SAVE_OLD_CONTENT_ATTRIBUTES,
                        sizeof SAVE_OLD_CONTENT_ATTRIBUTES / sizeof *SAVE_OLD_CONTENT_ATTRIBUTES))
            continue;
        const bool access =
            name_listed(name, SAVE_ACCESS_ATTRIBUTES,
                        sizeof SAVE_ACCESS_ATTRIBUTES / sizeof *SAVE_ACCESS_ATTRIBUTES);
        BufferPtr value;
        const ssize_t size = attribute_read(from, name, &value);
        if (size >= 0 && fsetxattr(to, name, value.get(), (size_t)size, 0) == 0)
            continue;
        if (errno == ENODATA || (!access && attribute_refused(errno)))
            continue;
        return reason_fail_errno();
    }
    return IMG_OK;
}

// The old file, opened to read its attributes from: for reading, or for
// writing when only that is permitted (save_target_find saw that it is).
static int old_open(const SaveTarget& target)
{
    const int flags = O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = openat(target.folder, target.entry, O_RDONLY | flags);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return openat(target.folder, target.entry, O_WRONLY | flags);
}

// The owner comes first: a change of owner clears the set-user-ID and
// set-group-ID bits. Then the mode, then the ACL, which sets the group bits
// to its mask as they were in the old file.
int attributes_settle(int fd, const SaveTarget& target)
{
    const struct stat& old = target.old;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return reason_fail_errno();
    if (old.st_uid != now.st_uid || old.st_gid != now.st_gid) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted to keep the owner: keep the group if possible.
            (void)!fchown(fd, (uid_t)-1, old.st_gid);
        }
    }
    if (fremovexattr(fd, SAVE_ACCESS_ACL) != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP)
        return reason_fail_errno();
    if (fchmod(fd, old.st_mode & 07777) != 0)
        return reason_fail_errno();
    // An old file removed meanwhile has nothing more to keep.
    const int from = old_open(target);
    if (from < 0 && errno != ENOENT)
        return reason_fail_errno();
    const int copied = from < 0 || attributes_copy(from, fd);
    if (from >= 0)
        close(from);
    return copied ? IMG_OK : 0;
}
