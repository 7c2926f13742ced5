#include "answer.hpp"

#include "druvanta/json_writer.hpp"

namespace druvanta {

Answer Answer::failure(std::string_view message) { return {false, json_string(message)}; }

}  // namespace druvanta
