#include "core/FolderRemovedAtEnd.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace rozpakuj::FolderRemovedAtEnd {
namespace {

// Written before `named` is set, read only after it was seen set: a signal
// handler never reads a half-written path.
char folder[PATH_MAX];
std::atomic<bool> named{false};

// The layout of getdents64's records (the C library declares none for it).
struct DirectoryEntry {
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes what the folder open as `fd` holds, folders `depth` levels down
// too; readdir may allocate, getdents64 does not.
void removeContents(int fd, int depth) {
    alignas(DirectoryEntry) char buffer[4096];
    for (;;) {
        const long read = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (read <= 0)
            return;
        bool removed = false;
        for (long at = 0; at < read;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
            at += entry->length;
            if (isDotOrDotDot(entry->name))
                continue;
            if (entry->type == DT_DIR && depth > 0) {
                const int inner =
                    openat(fd, entry->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner >= 0) {
                    removeContents(inner, depth - 1);
                    close(inner);
                }
                removed |= unlinkat(fd, entry->name, AT_REMOVEDIR) == 0;
            } else {
                removed |= unlinkat(fd, entry->name, 0) == 0;
            }
        }
        // Entries removed under the reading position: start again from the top.
        if (removed)
            lseek(fd, 0, SEEK_SET);
    }
}

} // namespace

void set(const char* path) noexcept {
    named.store(false);
    const std::size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof folder)
        return;
    std::memcpy(folder, path, length + 1);
    named.store(true);
}

void removeNow() noexcept {
    if (!named.exchange(false))
        return;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    removeContents(fd, 4);
    close(fd);
    rmdir(folder);
}

} // namespace rozpakuj::FolderRemovedAtEnd
