/*
 * Moves or copies a file without ever replacing one at the target. The rename tries an atomic
 * system call first and falls back to link and unlink; the copy creates its target exclusively,
 * streams the data in chunks and removes the target if a later step fails.
 */
#include "platform/fileman/FileOps.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QByteArray>

#include <vector>

namespace plat {

namespace {

bool Fail(int* error, int code) {
    if (error) *error = code;
    return false;
}

// Writes all of size bytes; false at the first error.
bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; a
        // signal before any byte merely repeats the call.
        const ssize_t n = write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

bool RenameNoReplace(const QString& from, const QString& to, int* error) {
    const QByteArray src = from.toUtf8();
    const QByteArray dst = to.toUtf8();
    if (src.isEmpty() || dst.isEmpty()) return Fail(error, ENOENT);
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), 1u /* RENAME_NOREPLACE */) == 0)
        return true;
    // These two codes mean that the kernel or the file system lacks the call or the flag. Others,
    // such as EEXIST, are final answers.
    if (errno != ENOSYS && errno != EINVAL) return Fail(error, errno);
#endif
    // A file system without the flag: a hard link cannot replace either, and
    // the old name goes only once the new one stands.
    if (link(src.constData(), dst.constData()) != 0) return Fail(error, errno);
    if (unlink(src.constData()) != 0) {
        // Saved before the next unlink can overwrite errno. Dropping the new link leaves the file
        // under its old name alone.
        const int code = errno;
        unlink(dst.constData());
        return Fail(error, code);
    }
    return true;
}

bool CopyToNewFile(const QString& from, const QString& to, int* error) {
    const QByteArray src = from.toUtf8();
    const QByteArray dst = to.toUtf8();
    if (src.isEmpty() || dst.isEmpty()) return Fail(error, ENOENT);
    const int in = open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(error, errno);
    const int out = open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // No unlink here: the file at the target may be someone else's.
    if (out < 0) {
        const int code = errno;
        close(in);
        return Fail(error, code);
    }
    int code = 0;
    static constexpr ssize_t kChunk = 1 << 20;
    std::vector<char> buffer(static_cast<size_t>(kChunk));
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            code = errno;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buffer.data(), n)) {
            code = errno;
            break;
        }
    }
    // Makes delayed write errors show up while the copy can still be reported as failed.
    if (code == 0 && fsync(out) != 0) code = errno;
    // close comes first in the condition so that it runs even after an error; the earliest error
    // code is the one kept.
    if (close(out) != 0 && code == 0) code = errno;
    close(in);
    if (code != 0) {
        unlink(dst.constData());
        return Fail(error, code);
    }
    return true;
}

}  // namespace plat
