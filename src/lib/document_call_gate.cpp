#include "document_call_gate.hpp"

#include <utility>

namespace druvanta {

void DocumentCallGate::document_began() {
    // Calls of the document before it, still waiting: their document is gone.
    settle(false);
    m_state = State::Waiting;
}

void DocumentCallGate::status_known(bool error_status) {
    m_state = error_status ? State::Refusing : State::Admitting;
    settle(!error_status);
}

void DocumentCallGate::submit(Call call) {
    switch (m_state) {
    case State::Admitting: call(true); break;
    case State::Refusing: call(false); break;
    case State::Waiting: m_waiting.push_back(std::move(call)); break;
    }
}

void DocumentCallGate::settle(bool admitted) {
    // A call run here may make another (a command answering at once): it goes through submit.
    for (auto& call : std::exchange(m_waiting, {})) call(admitted);
}

}  // namespace druvanta
