#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the command layer needs of the install operations: their names, their answers and a
// queue that runs them. The queue itself (serial_operation_queue.hpp) needs the HTTP client; this
// header needs nothing, so the command layer builds where the HTTP client does not.
namespace druvanta {

enum class Operation { InstallRuntime, UpdateRuntime, InstallEngine, UpdateEngine };

// The command name: "install_runtime", "update_runtime", "install_engine", "update_engine".
constexpr std::string_view operation_name(Operation operation) {
    switch (operation) {
    case Operation::InstallRuntime: return "install_runtime";
    case Operation::UpdateRuntime: return "update_runtime";
    case Operation::InstallEngine: return "install_engine";
    case Operation::UpdateEngine: return "update_engine";
    }
    return "";
}

// The installed version, or the failure text the call is rejected with.
using OperationResult = std::expected<std::string, std::string>;
using OperationDone = std::function<void(OperationResult)>;

// A change of the install tree other than an install (a rollback or a removal). It runs holding
// the install-tree lock; lock_failure is the text to answer with when that lock could not be
// taken, and then nothing may be changed.
using TreeChange = std::function<void(const std::optional<std::string>& lock_failure)>;

// Runs the operations and tree changes in the background, one at a time in arrival order.
class OperationQueue {
public:
    virtual ~OperationQueue() = default;

    // Queues the operation and returns at once; done is called from the worker when it ends.
    virtual void enqueue(Operation operation, OperationDone done) = 0;

    // Queues a rollback or removal behind everything queued before it and returns at once;
    // change is called from the worker.
    virtual void enqueue_tree_change(TreeChange change) = 0;
};

}  // namespace druvanta
