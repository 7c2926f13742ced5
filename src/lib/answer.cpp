#include "answer.hpp"

#include "druvanta/json_writer.hpp"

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

}  // namespace

std::string Answer::json() const { return success ? std::visit(ValueJson{}, value) : json_string(message); }

}  // namespace druvanta
