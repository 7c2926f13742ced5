#pragma once

#include <cstdio>
#include <string_view>

#include "answer.hpp"

namespace druvanta::cli {

// The answer as exactly one line on stdout.
void print_answer_json(const Answer& answer);

// The answer in words: the state as a short table, versions and errors as sentences, on out
// (errors on err). Every text from outside is printed with its control characters escaped.
void print_answer_for_people(std::string_view command, const Answer& answer, std::FILE* out = stdout,
                             std::FILE* err = stderr);

}  // namespace druvanta::cli
