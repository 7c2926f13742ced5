#pragma once

#include <functional>
#include <vector>

namespace druvanta {

// Keeps a page's calls from the command surface while the document that makes them was answered
// with an error status. For an engine that tells a document's status only after the document
// began (WebView2: when its navigation completes), the calls of a new document wait until its
// status is known; a document that another replaced before that gets none of its waiting calls
// run. Main thread only.
class DocumentCallGate {
public:
    // Runs the call (admitted) or refuses it (not admitted), now or once the status is known.
    using Call = std::function<void(bool admitted)>;

    // A new document began; its status is not known yet.
    void document_began();
    // The status of the document that began last is known: an error status or not.
    void status_known(bool error_status);
    void submit(Call call);

private:
    enum class State { Admitting, Waiting, Refusing };
    void settle(bool admitted);

    State m_state = State::Admitting;
    std::vector<Call> m_waiting;
};

}  // namespace druvanta
