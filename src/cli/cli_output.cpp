#include "cli_output.hpp"

#include <cstdio>
#include <string>

#include <rapidjson/document.h>

#include "printable.hpp"

namespace druvanta::cli {

namespace {

// A string of the answer, made safe for the terminal, or the absent text.
std::string text_or(const rapidjson::Value& value, const char* absent) {
    return value.IsString() ? printable(std::string_view(value.GetString(), value.GetStringLength())) : absent;
}

void print_state(const rapidjson::Document& state, std::FILE* out) {
    std::fprintf(out, "runtime   active: %s   previous: %s   executable: %s\n",
                text_or(state["runtimeVersion"], "none").c_str(),
                text_or(state["runtimePrevious"], "none").c_str(),
                state["runtimeBinaryPresent"].GetBool() ? "present" : "missing");
    std::string versions;
    for (const auto& version : state["installedRuntimeVersions"].GetArray()) {
        versions += versions.empty() ? "" : ", ";
        versions += text_or(version, "");
    }
    std::fprintf(out, "runtime versions on disk: %s\n", versions.empty() ? "none" : versions.c_str());
    for (const auto& engine : state["engines"].GetArray()) {
        std::fprintf(out, "engine %-4s active: %s   previous: %s\n", text_or(engine["engine"], "").c_str(),
                    text_or(engine["version"], "none").c_str(), text_or(engine["previous"], "none").c_str());
    }
}

}  // namespace

void print_answer_json(const Answer& answer) {
    std::printf("%s\n", answer.json.c_str());
    std::fflush(stdout);
}

void print_answer_for_people(std::string_view command, const Answer& answer, std::FILE* out, std::FILE* err) {
    rapidjson::Document value;
    value.Parse(answer.json.c_str(), answer.json.size());
    if (!answer.success) {
        std::fprintf(err, "%s failed: %s\n", printable(command).c_str(), text_or(value, "").c_str());
        return;
    }
    if (command == "runtime_state" && value.IsObject()) {
        print_state(value, out);
    } else if (command == "start_runtime") {
        std::fprintf(out, "runtime started; it runs until it ends or Ctrl+C stops it\n");
    } else if (value.IsBool()) {
        std::fprintf(out, "%s\n", value.GetBool() ? "yes" : "no");
    } else if (value.IsString()) {
        const bool rollback = command.starts_with("rollback_");
        std::fprintf(out, "%s %s\n", rollback ? "now active:" : "installed:", text_or(value, "").c_str());
    } else {
        std::fprintf(out, "done\n");
    }
}

}  // namespace druvanta::cli
