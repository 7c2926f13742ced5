/*
 * Writes a command's answer either as one JSON line or as words for people. In words, a failure
 * goes to err and ends there; a success is worded by the type its value holds, and in one case by
 * the command. On that path the texts taken from the answer pass through printable before they are
 * written.
 */
#include "cli_output.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "printable.hpp"

namespace druvanta::cli {

namespace {

// A text of the answer, made safe for the terminal, or the absent text.
std::string text_or(const std::optional<std::string>& text, const char* absent) {
    return text ? printable(*text) : absent;
}

void print_state(const RuntimeState& state, std::FILE* out) {
    // The temporary strings behind c_str() live until the whole call ends, so they may be passed
    // this way but not kept.
    std::fprintf(out, "runtime   active: %s   previous: %s   executable: %s\n",
                 text_or(state.runtime_version, "none").c_str(), text_or(state.runtime_previous, "none").c_str(),
                 state.runtime_binary_present ? "present" : "missing");
    std::string versions;
    for (const auto& version : state.installed_runtime_versions) {
        versions += versions.empty() ? "" : ", ";
        versions += printable(version);
    }
    std::fprintf(out, "runtime versions on disk: %s\n", versions.empty() ? "none" : versions.c_str());
    for (const auto& engine : state.engines) {
        std::fprintf(out, "engine %-4s active: %s   previous: %s\n", printable(engine.engine).c_str(),
                     text_or(engine.version, "none").c_str(), text_or(engine.previous, "none").c_str());
    }
}

}  // namespace

void print_answer_json(const Answer& answer) {
    std::printf("%s\n", answer.json().c_str());
    std::fflush(stdout);
}

void print_answer_for_people(std::string_view command, const Answer& answer, std::FILE* out, std::FILE* err) {
    if (!answer.success) {
        std::fprintf(err, "%s failed: %s\n", printable(command).c_str(), printable(answer.message).c_str());
        return;
    }
    if (const auto* state = std::get_if<RuntimeState>(&answer.value)) {
        print_state(*state, out);
    } else if (command == "start_runtime") {
        // Chosen by name ahead of the checks below, so this text appears whatever value the
        // command answers with, short of a RuntimeState.
        std::fprintf(out, "runtime started; it runs until it ends or Ctrl+C stops it\n");
    } else if (const bool* yes = std::get_if<bool>(&answer.value)) {
        std::fprintf(out, "%s\n", *yes ? "yes" : "no");
    } else if (const auto* version = std::get_if<std::string>(&answer.value)) {
        // A version is the answer to installs and rollbacks alike; the prefix of the command tells
        // them apart.
        const bool rollback = command.starts_with("rollback_");
        std::fprintf(out, "%s %s\n", rollback ? "now active:" : "installed:", printable(*version).c_str());
    } else {
        std::fprintf(out, "done\n");
    }
}

}  // namespace druvanta::cli
