// The output file, written beside its path and renamed into place (see
// api/output_file.h).
#include "api/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/error.h"

namespace inkveil {

namespace {

// The longest part of the output's name kept in the temporary's: a name of
// NAME_MAX bytes must still leave room for the dot and the suffix.
constexpr size_t kNameKept = 64;

// The directory part of a path ("." for a bare name) and its last part.
struct PathParts {
    std::string dir, name;
};

PathParts split_path(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(1, '.'), path};
    return {slash == 0 ? std::string(1, '/') : path.substr(0, slash), path.substr(slash + 1)};
}

bool write_all(int fd, const uint8_t *data, int64_t len) {
    while (len > 0) {
        const size_t chunk = len > (int64_t{1} << 30) ? size_t{1} << 30 : static_cast<size_t>(len);
        const ssize_t n = write(fd, data, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= n;
    }
    return true;
}

// Flushes the directory so that the rename is on the disk too. A file
// system that cannot flush directories gives EINVAL; nothing else can be
// done after the rename either way, so the outcome is not reported: the
// new file is in place.
void flush_directory(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0) errno = 0;
    close(fd);
}

// Makes the temporary: exclusive, readable and writable by its owner only
// until the data is in. Returns its descriptor, or -1 with errno set.
int make_temporary(const std::string &dir, const std::string &name, std::string *temp) {
    // Appended piece by piece: GCC 12 at -O3 warns of an overlap in the
    // temporaries of a chain of + that cannot happen (restrict).
    temp->assign(dir).append("/.").append(name, 0, kNameKept).append(".inkveil-XXXXXX");
    return mkostemp(temp->data(), O_CLOEXEC);
}

mode_t mode_of(const char *input_path) {
    struct stat st;
    if (input_path != nullptr && stat(input_path, &st) == 0) return st.st_mode & 0777;
    return 0600;
}

}  // namespace

bool output_names_input(const char *input_path, const char *output_path) {
    struct stat in, out;
    return stat(input_path, &in) == 0 && stat(output_path, &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

int output_write(const char *output_path, const char *input_path, const uint8_t *data,
                 int64_t len) {
    // Only a file (or a link, which is replaced) gives way to the output:
    // a directory, a device or a pipe at the path is no old output.
    struct stat st;
    if (lstat(output_path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        set_error("cannot open output file %s for writing: %s", output_path,
                  S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return -1;
    }
    std::string dir, temp;
    try {
        PathParts parts = split_path(output_path);
        dir = std::move(parts.dir);
        const int fd = make_temporary(dir, parts.name, &temp);
        if (fd < 0) {
            set_error("cannot open output file %s for writing: %s", output_path, std::strerror(errno));
            return -1;
        }
        // Written, given its mode and flushed before it takes the name, so
        // that whatever has the name is a whole file.
        bool ok = write_all(fd, data, len) && fchmod(fd, mode_of(input_path)) == 0 && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (!ok) {
            unlink(temp.c_str());
            set_error("write error on %s", output_path);
            return -1;
        }
        if (rename(temp.c_str(), output_path) != 0) {
            const int e = errno;
            unlink(temp.c_str());
            set_error("cannot open output file %s for writing: %s", output_path, std::strerror(e));
            return -1;
        }
        flush_directory(dir);
    } catch (const std::bad_alloc &) {
        // Only the names are allocated, all before the temporary exists.
        set_error("out of memory");
        return -1;
    }
    return 0;
}

}  // namespace inkveil
