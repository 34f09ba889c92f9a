// What a replaced file keeps: the new file that takes its name is given the
// old one's owner, permission bits and extended attributes, its ACLs among
// them, so that it is never open to more users than the old one was.
#pragma once

#include "save/target.h"

// Gives the new file `fd` the owner, permission bits and extended
// attributes of the existing file `target` stands for. An access ACL the
// new file inherited from its folder's default ACL goes, and the old file's
// ACL comes back or the copy fails; attributes the file system or the
// user's rights do not let through are left out, as are the integrity
// hashes of the old contents. An old file removed meanwhile has nothing to
// keep. Answers IMG_OK, or 0.
int attributes_settle(int fd, const SaveTarget& target);
