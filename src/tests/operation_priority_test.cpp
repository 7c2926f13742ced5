// The operations' worker gives way to the window: its installs run below the caller's priority.
#include <algorithm>
#include <future>
#include <thread>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "serial_operation_queue.hpp"
#include "temp_dir.hpp"

namespace druvanta {
namespace {

// The calling thread's own priority: its nice value on Linux, its priority level on Windows.
int this_thread_priority() {
#if defined(_WIN32)
    return ::GetThreadPriority(::GetCurrentThread());
#else
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
#endif
}

class SilentSink : public ProgressSink {
public:
    void emit(ProgressEvent) noexcept override {}
};

class OperationPriority : public testing::HomeFixture {};

TEST_F(OperationPriority, QueuedCommandsRunBelowTheCallerAndLeaveTheCallerAsItWas) {
    const int caller = this_thread_priority();
    std::promise<int> worker;
    std::promise<int> started_by_worker;
    SilentSink sink;
    {
        OperationSettings settings;
        settings.env = env;
        SerialOperationQueue operations(std::move(settings), sink);
        operations.enqueue(MissingRoot::LeaveAlone, [&](std::expected<Installer*, std::string>) {
            worker.set_value(this_thread_priority());
            std::thread([&] { started_by_worker.set_value(this_thread_priority()); }).join();
        });
    }
    const int on_worker = worker.get_future().get();
    const int on_its_thread = started_by_worker.get_future().get();
#if defined(_WIN32)
    EXPECT_EQ(on_worker, THREAD_PRIORITY_BELOW_NORMAL);
    (void)on_its_thread;  // Windows threads start at the normal priority whoever starts them
#else
    // A nice value can only be raised without privilege: a caller already above 10 stays where it is.
    EXPECT_EQ(on_worker, std::max(caller, 10));
    EXPECT_EQ(on_its_thread, on_worker) << "the unpack threads an install starts inherit the worker's value";
#endif
    EXPECT_EQ(this_thread_priority(), caller);
}

}  // namespace
}  // namespace druvanta
