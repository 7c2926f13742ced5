#pragma once

#include "window_host.hpp"

namespace druvanta::linux_shell {

// Opens addresses with the desktop's default handler through GIO, without waiting for it.
class GioLinkOpener : public LinkOpener {
public:
    void open_url(const std::string& url) override;
    // Opens the folder that holds the item.
    void reveal_item_in_dir(const std::string& path) override;
};

}  // namespace druvanta::linux_shell
