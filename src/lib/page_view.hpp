#pragma once

#include <string>

namespace druvanta {

// One web view of the window platform, as the shell's event delivery sees it.
// Called on the main thread only.
class PageView {
public:
    virtual ~PageView() = default;
    virtual std::string label() const = 0;
    // The address of the page shown in the view's main frame now.
    virtual std::string current_url() const = 0;
    // Runs the script in the main frame of the page shown now; does not wait for it.
    virtual void run_script(const std::string& script) = 0;
};

}  // namespace druvanta
