#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "druvanta/store_steps.hpp"
#include "operation_error.hpp"

// What the command layer needs of the install operations: a queue that runs commands in the
// background with the install tree held, and the installs they run there. The queue itself
// (serial_operation_queue.hpp) needs the HTTP client; this header needs nothing, so the command
// layer builds where the HTTP client does not.
namespace druvanta {

// An install or update of a component. op is the command's name, which its progress events carry.
struct InstallRequest {
    std::string_view op;
    Component component;
};

// The installed version, or why the call is rejected.
using OperationResult = std::expected<std::string, OperationError>;

// Installs on the tree a queued command holds; used on the queue's worker during that command.
class Installer {
public:
    virtual ~Installer() = default;
    // Downloads, checks and activates the newest build of the component. Blocking.
    virtual OperationResult install(InstallRequest request) = 0;
};

// A queued command. Called on the worker with the install tree held and the installer for it, or
// with why the tree could not be held; then nothing may be changed.
using QueuedCommand = std::function<void(std::expected<Installer*, OperationError> held)>;

// Runs queued commands in the background, one at a time in arrival order.
class OperationQueue {
public:
    virtual ~OperationQueue() = default;

    // Queues the command behind everything queued before it and returns at once. The tree is
    // held as hold_install_tree does with missing, for as long as the command runs.
    virtual void enqueue(MissingRoot missing, QueuedCommand command) = 0;
};

}  // namespace druvanta
