#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "main_thread.hpp"
#include "single_instance.hpp"

namespace druvanta::linux_shell {

// The user's one instance on a POSIX desktop. An flock on "instance.lock" decides which process
// is the instance; a Unix stream socket "instance.socket" beside it takes the later starts'
// messages. Both live in a directory of this user alone (0700, owned by the user, not a link).
// The lock decides, never the socket's existence: a socket left by a killed process blocks
// nothing. A later start writes its message and closes its side; the instance answers one byte
// once it took the message. Peers of another user are refused on both sides.
class UnixInstanceChannel final : public InstanceChannel {
public:
    // directory: where the lock and the socket live, made (0700) when missing. Messages go on to
    // main_thread. A later start waits up to patience for a running instance that is still
    // starting (its lock taken, its socket not listening yet).
    UnixInstanceChannel(std::filesystem::path directory, MainThread& main_thread,
                        std::chrono::milliseconds patience = std::chrono::seconds(20));
    ~UnixInstanceChannel() override;
    UnixInstanceChannel(const UnixInstanceChannel&) = delete;
    UnixInstanceChannel& operator=(const UnixInstanceChannel&) = delete;

    std::expected<Claim, std::string> claim(std::string_view message) override;
    // Messages are read on a thread of their own, one connection at a time, each within a time
    // limit; a slow or silent peer delays the next start by that limit at most.
    void listen(std::function<void(std::string)> on_message) override;

private:
    enum class Reach { Delivered, NoAnswer };
    std::expected<void, std::string> open_directory();
    std::expected<bool, std::string> try_lock();
    std::expected<void, std::string> bind_socket();
    Reach hand_over(std::string_view message) const;
    void serve();
    void serve_one(int connection);

    std::filesystem::path m_directory;
    MainThread& m_main_thread;
    std::chrono::milliseconds m_patience;
    int m_directory_fd = -1;
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    std::function<void(std::string)> m_on_message;
    std::thread m_server;
};

// Where identifier's instance lives: $XDG_RUNTIME_DIR/{identifier}, or where the session has no
// runtime directory {cache}/{identifier} ($XDG_CACHE_HOME, else ~/.cache). None when neither
// names an absolute directory.
std::optional<std::filesystem::path> instance_directory(const std::string& identifier);

}  // namespace druvanta::linux_shell
