// The user's one instance on Linux, two channels in one process standing for two starts of the
// program: flock locks belong to open files, so the two exclude each other as processes would.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "temp_dir.hpp"
#include "unix_instance_channel.hpp"

namespace druvanta::linux_shell {
namespace {

using namespace std::chrono_literals;
using Claim = InstanceChannel::Claim;

// Runs posted work at once on the posting thread, as a loop that is always free would.
class ImmediateMainThread : public MainThread {
public:
    void post(std::function<void()> work) override { work(); }
    // The delay is ignored, so no test waits for one; work that posts itself again would recurse.
    void post_after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

// The running instance: claims first and collects what later starts hand over.
class Instance {
public:
    explicit Instance(const std::filesystem::path& directory) : channel(directory, main_thread) {}
    // Claims before listening, as only the holder of the instance may listen. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    void claim_and_listen() {
        ASSERT_EQ(channel.claim(""), Claim::First);
        channel.listen([this](std::string message) {
            // The callback runs on whatever thread the channel posts from, while the test reads
            // through messages(); the lock covers both.
            std::lock_guard lock(mutex);
            received.push_back(std::move(message));
        });
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex);
        return received;
    }
    // Declared before the channel that is built with it, so it is constructed first and destroyed
    // last.
    ImmediateMainThread main_thread;
    UnixInstanceChannel channel;
    std::mutex mutex;
    std::vector<std::string> received;
};

// A bare client that bypasses the channel's own code, for playing badly behaved peers. The caller
// owns the descriptor and closes it.
int connect_to(const std::filesystem::path& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Writes at most the size of sun_path and always ends it with a zero byte; a longer path would
    // be cut and the connect would fail.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // An EXPECT, because an ASSERT can only stand in a function that returns void.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

class UnixInstanceChannelTest : public ::testing::Test {
protected:
    // This is druvanta::testing, while the base class needs the leading colons to reach
    // GoogleTest's namespace. It comes before directory, whose initializer calls temp.path().
    testing::TempDir temp;
    // Only a path so far: the tests leave it to the channel to create the directory, unless they
    // make it themselves.
    std::filesystem::path directory = temp.path() / "com.druvanta.desktop";
    ImmediateMainThread later_thread;

    // Plays one further start of the program: a fresh channel that claims once and is gone when
    // the call returns. The patience bounds how long it waits for the running instance; the
    // default is generous so that a loaded machine does not fail the tests.
    std::expected<Claim, std::string> later_start(std::string_view message, std::chrono::milliseconds patience = 20s) {
        UnixInstanceChannel later(directory, later_thread, patience);
        return later.claim(message);
    }
};

TEST_F(UnixInstanceChannelTest, TheFirstStartHoldsTheInstanceAndLaterStartsHandOverInOrder) {
    Instance first(directory);
    first.claim_and_listen();
    struct stat status{};
    ASSERT_EQ(::stat(directory.c_str(), &status), 0);
    // The mask drops the file type bits. 0700 means that the user alone may enter the directory
    // and reach the lock and the socket.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    EXPECT_EQ(later_start("druvanta://open/model?id=1"), Claim::HandedOver);
    EXPECT_EQ(later_start(""), Claim::HandedOver);
    EXPECT_EQ(later_start("druvanta://two"), Claim::HandedOver);
    // Read without any wait, so HandedOver may only be returned once the running instance has
    // passed the message to its callback.
    EXPECT_EQ(first.messages(), (std::vector<std::string>{"druvanta://open/model?id=1", "", "druvanta://two"}));
}

TEST_F(UnixInstanceChannelTest, TheLockDecidesNotALeftoverSocket) {
    // What a killed instance leaves: its lock file, unlocked, and its socket, with nobody behind it.
    {
        // The end of this block destroys the instance, which gives up its lock.
        Instance killed(directory);
        killed.claim_and_listen();
    }
    // Confirms the situation under test: were the socket removed with the instance, the next claim
    // would have nothing stale to get past.
    ASSERT_TRUE(std::filesystem::exists(directory / "instance.socket"));
    Instance next(directory);
    // Must be First again although the socket file exists, and must then listen at that same path.
    next.claim_and_listen();
    EXPECT_EQ(later_start("druvanta://after"), Claim::HandedOver);
    EXPECT_EQ(next.messages(), std::vector<std::string>{"druvanta://after"});
}

TEST_F(UnixInstanceChannelTest, OversizedAndSilentPeersAreDroppedAndTheNextStartIsServed) {
    Instance first(directory);
    first.claim_and_listen();
    const int oversized = connect_to(directory / "instance.socket");
    // One byte over the limit, the smallest message that has to be refused.
    const std::string too_long(InstanceChannel::kMaxMessageBytes + 1, 'a');
    // MSG_NOSIGNAL turns a peer that has already hung up into an error return; otherwise SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(oversized, too_long.data(), too_long.size(), MSG_NOSIGNAL), static_cast<ssize_t>(too_long.size()));
    ::shutdown(oversized, SHUT_WR);
    char answer = 0;
    // Zero means that the other side closed without sending a byte, so the sender is never told
    // that its message was taken.
    EXPECT_EQ(::recv(oversized, &answer, 1, 0), 0) << "answered " << answer;
    ::close(oversized);

    // A peer that connects and says nothing holds up the next start for the read's time limit only.
    const int silent = connect_to(directory / "instance.socket");
    // The silent connection is still open here and came first, so this start succeeds only if the
    // instance gives up on it within the 20 seconds of patience.
    EXPECT_EQ(later_start("druvanta://next"), Claim::HandedOver);
    ::close(silent);
    // Nothing of the oversized message may arrive, not even a shortened form.
    EXPECT_EQ(first.messages(), std::vector<std::string>{"druvanta://next"});
}

TEST_F(UnixInstanceChannelTest, AnInstanceThatNeverAnswersEndsTheWaitWithItsText) {
    ImmediateMainThread thread;
    UnixInstanceChannel starting(directory, thread);
    ASSERT_EQ(starting.claim(""), Claim::First);  // it never listens
    // The lock is held, so this start cannot become the first, and nobody answers its message. The
    // short patience keeps the test quick; the error must come back as a value.
    EXPECT_EQ(later_start("druvanta://x", 300ms),
              std::unexpected("the Druvanta window that runs for this user did not answer"));
}

TEST_F(UnixInstanceChannelTest, ADirectoryOthersCanUseIsMadePrivateAndALinkIsRefused) {
    std::filesystem::create_directory(directory);
    // Set explicitly because the process's umask normally takes bits away from a newly created
    // directory.
    std::filesystem::permissions(directory, std::filesystem::perms::all);
    {
        Instance first(directory);
        first.claim_and_listen();
        struct stat status{};
        ASSERT_EQ(::stat(directory.c_str(), &status), 0);
        // Claiming has to tighten a directory that already exists, not just create new ones
        // properly.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    const auto linked = temp.path() / "linked";
    // The link leads to the directory just made private, and the first instance is gone by now, so
    // the link itself is the only reason left to refuse.
    std::filesystem::create_directory_symlink(directory, linked);
    ImmediateMainThread thread;
    UnixInstanceChannel through_link(linked, thread);
    const auto claimed = through_link.claim("");
    ASSERT_FALSE(claimed);
    // Error 20 is ENOTDIR on Linux: the link is not followed but treated as something other than a
    // directory.
    EXPECT_EQ(claimed.error(), "cannot open " + linked.string() + ": Not a directory (os error 20)");
    UnixInstanceChannel nowhere("", thread);
    EXPECT_EQ(nowhere.claim(""), std::unexpected("no runtime, cache or home directory to keep the instance in"));
}

TEST(InstanceDirectory, TheRuntimeDirectoryElseTheCacheElseHome) {
    // A null pointer stands for a variable that is not set, or for no directory expected. The
    // cache directory is used as it is, while the home directory gets ".cache" added, the default
    // place under the XDG rules. Relative values are passed over: with "relative" as the cache,
    // "/h" gives "/h/.cache/com.druvanta.desktop", and a relative home alone gives nothing.
    const struct { const char* runtime; const char* cache; const char* home; const char* expected; } cases[] = {
        {"/run/user/1000", "/c", "/h", "/run/user/1000/com.druvanta.desktop"},
        {nullptr, "/c", "/h", "/c/com.druvanta.desktop"},
        {"", "relative", "/h", "/h/.cache/com.druvanta.desktop"},
        {nullptr, nullptr, "relative", nullptr},
    };
    const auto set = [](const char* name, const char* value) {
        // Removing the variable matters, since the environment the tests run in may well define
        // it; the 1 overwrites an existing value.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "(none)");
        set("XDG_RUNTIME_DIR", c.runtime);
        set("XDG_CACHE_HOME", c.cache);
        set("HOME", c.home);
        const auto found = instance_directory("com.druvanta.desktop");
        EXPECT_EQ(found, c.expected ? std::optional<std::filesystem::path>(c.expected) : std::nullopt);
    }
}

}  // namespace
}  // namespace druvanta::linux_shell
