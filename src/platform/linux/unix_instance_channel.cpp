/*
 * Makes one process per user the running instance and passes the messages of later starts to it. A
 * claim opens the private directory, then alternates between trying the lock and handing its
 * message over, until it holds the lock, gets an answer or runs out of patience. The winner binds
 * the socket at once but accepts connections only after listen() starts the server thread, so
 * early peers wait in the socket's queue. That thread reads each message and posts it to the main
 * thread, which runs the callback and then sends the answer the later start waits for.
 */
#include "unix_instance_channel.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "druvanta/installer_error.hpp"
#include "messages.hpp"

namespace druvanta::linux_shell {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.socket";
// Both sides share this byte: hand_over() counts nothing else as an answer.
constexpr char kTaken = '1';
// How long either side waits for the other to read or write its part.
constexpr auto kPeerTimeout = 5s;

// Reads errno, so it has to run before another system call can change it.
std::string os_failure(const std::string& what) { return what + ": " + os_error_text(errno); }

// None when the path and its closing zero do not fit in sun_path. With Linux's 108 bytes, a path
// of 107 characters is accepted and one of 108 is refused rather than cut short.
std::optional<sockaddr_un> socket_address(const fs::path& directory) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (directory / kSocketName).string();
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The kernel supplies these credentials, not the peer's own message. A failed lookup counts as
// another user.
bool peer_is_this_user(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void set_timeouts(int socket, std::chrono::milliseconds limit) {
    // Splits the limit into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and
    // 500 * 1000 = 500000 us.
    const timeval value{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// send() may take only part of the bytes, so the loop drops what was taken and goes on.
// MSG_NOSIGNAL turns a peer that has gone into a false result instead of a SIGPIPE that could end
// the process. An empty message succeeds without sending anything.
bool write_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads until the peer closes its side; none when it sends more than limit bytes, fails or
// stays silent past the socket's time limit.
std::optional<std::string> read_to_end(int socket, std::size_t limit) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        // Checked before appending, so bytes never grows past limit; a message of exactly limit
        // bytes still passes.
        if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

void note_ignored(const std::string& reason) {
    std::fprintf(stderr, "%s\n", messages::handover_ignored(reason).c_str());
}

}  // namespace

UnixInstanceChannel::UnixInstanceChannel(fs::path directory, MainThread& main_thread, std::chrono::milliseconds patience)
    : m_directory(std::move(directory)), m_main_thread(main_thread), m_patience(patience) {}

UnixInstanceChannel::~UnixInstanceChannel() {
    // Wakes the server's accept() for good.
    if (m_listen_fd >= 0) ::shutdown(m_listen_fd, SHUT_RDWR);
    // Joined before the descriptors close, since the server thread still uses m_listen_fd. The
    // thread is not joinable when listen() was never called. Closing m_lock_fd afterwards gives up
    // the lock.
    if (m_server.joinable()) m_server.join();
    for (const int fd : {m_listen_fd, m_lock_fd, m_directory_fd}) {
        if (fd >= 0) ::close(fd);
    }
}

std::expected<void, std::string> UnixInstanceChannel::open_directory() {
    // The cache directory the fallback uses may not exist yet.
    if (::mkdir(m_directory.c_str(), 0700) != 0 && errno == ENOENT) ::mkdir(m_directory.parent_path().c_str(), 0700);
    // An existing directory is fine here; its owner and mode are checked below.
    if (::mkdir(m_directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(os_failure("cannot create " + m_directory.string()));
    }
    // O_NOFOLLOW refuses a link in the directory's place. The owner check, the mode change, the
    // lock's openat() and the old socket's unlinkat() all go through this descriptor, so they act
    // on the same directory even if the path changes.
    m_directory_fd = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_directory_fd < 0) return std::unexpected(os_failure("cannot open " + m_directory.string()));
    struct stat status{};
    if (::fstat(m_directory_fd, &status) != 0) return std::unexpected(os_failure("cannot read " + m_directory.string()));
    if (status.st_uid != ::geteuid()) return std::unexpected(m_directory.string() + " belongs to another user");
    // Another user who could write here could stand in for the instance.
    if ((status.st_mode & 077) != 0 && ::fchmod(m_directory_fd, 0700) != 0) {
        return std::unexpected(os_failure("cannot make " + m_directory.string() + " private"));
    }
    return {};
}

// True when this process now holds the lock, false when it should try again later. The descriptor
// stays open between tries and, once locked, for the life of the channel, because the lock lasts
// only while it is open.
std::expected<bool, std::string> UnixInstanceChannel::try_lock() {
    if (m_lock_fd < 0) {
        m_lock_fd = ::openat(m_directory_fd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_lock_fd < 0) return std::unexpected(os_failure("cannot open " + (m_directory / kLockName).string()));
    }
    if (::flock(m_lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK || errno == EINTR) return false;
    return std::unexpected(os_failure("cannot lock " + (m_directory / kLockName).string()));
}

// Call only with the lock held: it deletes the socket file, which would otherwise cut off a
// running instance. The removal is needed because bind() fails on a path that exists.
std::expected<void, std::string> UnixInstanceChannel::bind_socket() {
    const auto address = socket_address(m_directory);
    if (!address) return std::unexpected((m_directory / kSocketName).string() + " is too long for a socket's address");
    // What is there was left by an instance that ended: this process holds the lock now.
    if (::unlinkat(m_directory_fd, kSocketName, 0) != 0 && errno != ENOENT) {
        return std::unexpected(os_failure("cannot remove " + (m_directory / kSocketName).string()));
    }
    m_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0) return std::unexpected(os_failure("cannot create a socket"));
    if (::bind(m_listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(m_listen_fd, 16) != 0) {
        return std::unexpected(os_failure("cannot listen on " + (m_directory / kSocketName).string()));
    }
    return {};
}

UnixInstanceChannel::Reach UnixInstanceChannel::hand_over(std::string_view message) const {
    const auto address = socket_address(m_directory);
    if (!address) return Reach::NoAnswer;
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return Reach::NoAnswer;
    Reach reach = Reach::NoAnswer;
    set_timeouts(connection, kPeerTimeout);
    // The peer is checked before any byte of the message goes out. Shutting down the write side is
    // what ends read_to_end() on the other end, while this side can still receive the answer.
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
        peer_is_this_user(connection) && write_all(connection, message) && ::shutdown(connection, SHUT_WR) == 0) {
        // The instance answers once its loop took the message; it may still be starting.
        pollfd answer{connection, POLLIN, 0};
        char byte = 0;
        if (::poll(&answer, 1, static_cast<int>(m_patience.count())) == 1 && ::recv(connection, &byte, 1, 0) == 1 &&
            byte == kTaken) {
            reach = Reach::Delivered;
        }
    }
    ::close(connection);
    return reach;
}

std::expected<InstanceChannel::Claim, std::string> UnixInstanceChannel::claim(std::string_view message) {
    if (m_directory.empty()) return std::unexpected("no runtime, cache or home directory to keep the instance in");
    // A message over the limit is replaced by an empty one, so the running instance still learns
    // of this start.
    if (message.size() > kMaxMessageBytes) message = {};
    if (auto opened = open_directory(); !opened) return std::unexpected(opened.error());
    const auto deadline = std::chrono::steady_clock::now() + m_patience;
    for (;;) {
        // The lock is tried first in every round, so when the running instance ends during the
        // wait, this process takes its place.
        const auto locked = try_lock();
        if (!locked) return std::unexpected(locked.error());
        if (*locked) {
            if (auto bound = bind_socket(); !bound) return std::unexpected(bound.error());
            return Claim::First;
        }
        if (hand_over(message) == Reach::Delivered) return Claim::HandedOver;
        // Checked after a hand-over attempt, so even a patience of zero gets one try.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("the Druvanta window that runs for this user did not answer");
        }
        // The instance took its lock and has not bound its socket yet, or it just ended.
        std::this_thread::sleep_for(100ms);
    }
}

// Call once, after claim() returned First, which is when the socket exists. The callback is stored
// before the thread that leads to it starts.
void UnixInstanceChannel::listen(std::function<void(std::string)> on_message) {
    m_on_message = std::move(on_message);
    m_server = std::thread([this] { serve(); });
}

void UnixInstanceChannel::serve() {
    for (;;) {
        const int connection = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
            return;  // the socket was shut down: the channel is going away
        }
        serve_one(connection);
        ::close(connection);
    }
}

void UnixInstanceChannel::serve_one(int connection) {
    if (!peer_is_this_user(connection)) {
        note_ignored("a process of another user");
        return;
    }
    set_timeouts(connection, kPeerTimeout);
    auto message = read_to_end(connection, kMaxMessageBytes);
    if (!message) {
        note_ignored("a message that was too long, unfinished or unreadable");
        return;
    }
    // Answered from the loop once it took the message: when the loop has ended already, the
    // peer sees the connection close unanswered and tries again, as the next instance if need be.
    const int answer = ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
    if (answer < 0) return;
    m_main_thread.post([this, answer, message = std::move(*message)]() mutable {
        m_on_message(std::move(message));
        ::send(answer, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(answer);
    });
}

std::optional<fs::path> instance_directory(const std::string& identifier) {
    const auto absolute = [](const char* value) -> std::optional<fs::path> {
        // An unset, empty or relative value counts as missing, and the next variable is tried.
        if (value == nullptr || value[0] != '/') return std::nullopt;
        return fs::path(value);
    };
    if (auto runtime = absolute(std::getenv("XDG_RUNTIME_DIR"))) return *runtime / identifier;
    if (auto cache = absolute(std::getenv("XDG_CACHE_HOME"))) return *cache / identifier;
    if (auto home = absolute(std::getenv("HOME"))) return *home / ".cache" / identifier;
    return std::nullopt;
}

}  // namespace druvanta::linux_shell
