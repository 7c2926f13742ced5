/*
 * Turns a typed answer into text at the edge of the process. Two visitors do the work, one writing
 * each kind of value as JSON, the other wording each kind of operation error. Both need an
 * overload that fits every alternative of their variant, or std::visit does not compile.
 */
#include "answer.hpp"

#include "druvanta/json_writer.hpp"
#include "messages.hpp"

namespace druvanta {

namespace {

struct ValueJson {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(double value) const {
        JsonWriter json;
        json.number(value);
        return json.take();
    }
    std::string operator()(const std::string& text) const { return json_string(text); }
    std::string operator()(const RuntimeState& state) const { return to_json(state); }
    std::string operator()(const WindowControls::Size& size) const {
        JsonWriter json;
        json.begin_object().key("width").number(size.width).key("height").number(size.height).end_object();
        return json.take();
    }
    std::string operator()(const WindowControls::Position& position) const {
        JsonWriter json;
        json.begin_object().key("x").number(position.x).key("y").number(position.y).end_object();
        return json.take();
    }
};

struct ErrorText {
    std::string operator()(const InstallerError& error) const { return error.message(); }
    std::string operator()(const OperationError::HomeNotResolved&) const {
        return std::string(messages::kHomeNotResolved);
    }
    std::string operator()(const OperationError::RuntimeNotInstalled&) const {
        return std::string(messages::kRuntimeNotInstalledForEngine);
    }
    std::string operator()(const OperationError::BadInstalledRuntime& error) const {
        return messages::bad_installed_runtime_version(error.marker_text, error.reason);
    }
    std::string operator()(const OperationError::ReleaseServer& error) const { return error.message; }
};

}  // namespace

Answer Answer::failure(OperationError error) {
    // Worded before error is moved into the answer; afterwards the visitor would read a moved-from
    // error.
    std::string text = std::visit(ErrorText{}, error.value());
    return {false, {}, std::move(text), std::move(error)};
}

// The text does not show which case it came from: a value "a" and a failure message "a" give the
// same JSON string, so whoever sends it must convey success separately.
std::string Answer::json() const { return success ? std::visit(ValueJson{}, value) : json_string(message); }

}  // namespace druvanta
