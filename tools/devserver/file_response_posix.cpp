#include "file_response.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace devserver {

namespace {

// Large enough that a system call moves a good share of what loopback carries per wake-up.
constexpr std::size_t kPieceSize = 1 << 20;

struct OpenFile {
    int fd;
    std::vector<char> buffer;
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

}  // namespace

bool send_file(httplib::Response& response, const std::filesystem::path& path, const std::string& content_type) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto file = std::make_shared<OpenFile>(fd);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    response.set_content_provider(
        static_cast<std::size_t>(status.st_size), content_type,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Allocated at the first piece, so a HEAD request or a refused range costs nothing.
            if (file->buffer.empty()) file->buffer.resize(kPieceSize);
            const ssize_t n = ::pread(file->fd, file->buffer.data(), std::min(length, kPieceSize),
                                      static_cast<off_t>(offset));
            // A file cut short since the length was sent ends the connection: the client sees
            // a short body, never padding.
            if (n <= 0) return false;
            return sink.write(file->buffer.data(), static_cast<std::size_t>(n));
        });
    return true;
}

}  // namespace devserver
