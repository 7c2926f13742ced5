#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document_call_gate.hpp"

namespace druvanta {
namespace {

// What became of each call: "name ran" or "name refused", in order.
struct Calls {
    DocumentCallGate gate;
    std::vector<std::string> outcomes;
    void submit(const std::string& name) {
        gate.submit([this, name](bool admitted) { outcomes.push_back(name + (admitted ? " ran" : " refused")); });
    }
    std::vector<std::string> take() { return std::exchange(outcomes, {}); }
};

TEST(DocumentCallGate, CallsOfADocumentWaitForItsStatusAndRunOnlyWithoutAnErrorStatus) {
    Calls calls;
    calls.submit("before any document");
    EXPECT_EQ(calls.take(), std::vector<std::string>{"before any document ran"});

    // A document that was answered 200: its calls wait for the status, then run in order.
    calls.gate.document_began();
    calls.submit("a");
    calls.submit("b");
    EXPECT_TRUE(calls.take().empty());
    calls.gate.status_known(false);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"a ran", "b ran"}));
    calls.submit("c");
    EXPECT_EQ(calls.take(), std::vector<std::string>{"c ran"});

    // One answered with an error status: its calls are refused, those made before the status was
    // known and those after, until another document begins.
    calls.gate.document_began();
    calls.submit("d");
    calls.gate.status_known(true);
    calls.submit("e");
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"d refused", "e refused"}));

    // A document replaced before its status came: its waiting calls are refused, not handed to
    // the next one.
    calls.gate.document_began();
    calls.submit("f");
    calls.gate.document_began();
    EXPECT_EQ(calls.take(), std::vector<std::string>{"f refused"});
    calls.submit("g");
    calls.gate.status_known(false);
    EXPECT_EQ(calls.take(), std::vector<std::string>{"g ran"});
}

TEST(DocumentCallGate, ACallThatRunsAndMakesAnotherIsAdmittedInTurn) {
    Calls calls;
    calls.gate.document_began();
    calls.gate.submit([&](bool admitted) {
        calls.outcomes.push_back(admitted ? "outer ran" : "outer refused");
        calls.submit("inner");
    });
    calls.gate.status_known(false);
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"outer ran", "inner ran"}));
}

}  // namespace
}  // namespace druvanta
