#include "collect/ProcessMemory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <vector>

namespace rozpakuj::errorreport {

QByteArray ProcessMemory::read(std::uintptr_t address, std::size_t size, int process) {
    if (address == 0 || size == 0)
        return {};
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    QByteArray buffer(qsizetype(size), '\0');

    // One remote piece per page: a transfer stops at the first piece that
    // fails, so what comes back is exactly the readable run of pages.
    std::vector<iovec> remote;
    std::uintptr_t at = address;
    const std::uintptr_t end = address + size;
    while (at < end) {
        const std::uintptr_t pageEnd = (at / page + 1) * page;
        const std::uintptr_t pieceEnd = pageEnd < end ? pageEnd : end;
        remote.push_back({reinterpret_cast<void*>(at), pieceEnd - at});
        at = pieceEnd;
    }
    iovec local{buffer.data(), size};
    // The kernel takes at most IOV_MAX pieces per call; larger reads are cut.
    const std::size_t pieces = remote.size() < 1024 ? remote.size() : 1024;
    const ssize_t done =
        process_vm_readv(process != 0 ? process : getpid(), &local, 1, remote.data(), pieces, 0);
    if (done <= 0)
        return {};
    buffer.truncate(qsizetype(done));
    return buffer;
}

} // namespace rozpakuj::errorreport
