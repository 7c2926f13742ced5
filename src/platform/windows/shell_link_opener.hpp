#pragma once

#include "window_host.hpp"

namespace druvanta::windows_shell {

// Hands addresses to the shell's default handlers, each on a thread of its own so that the
// loop never waits for a browser or Explorer to start. Any thread.
class ShellLinkOpener : public LinkOpener {
public:
    // ShellExecuteExW "open", without the shell's error dialogs: a desktop without a handler for
    // the address is no failure of the page's call.
    void open_url(const std::string& url) override;
    // The same, returning once the shell started the handler: for a process about to end.
    void open_url_and_wait(const std::string& url);
    // Opens the item's folder in Explorer with the item selected.
    void reveal_item_in_dir(const std::string& path) override;
};

}  // namespace druvanta::windows_shell
