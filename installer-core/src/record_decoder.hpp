#pragma once

// Decodes JSON text into records described by a small schema: the record rules of the
// release manifests on top of RapidJSON's tokens, with the fault's line and column.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"

namespace druvanta::record_decoder {

enum class FieldKind { String, Sequence };

struct RecordSpec;

struct FieldSpec {
    std::string_view name;
    FieldKind kind;
};

struct RecordSpec {
    std::string_view name;            // "RuntimeManifest"
    std::span<const FieldSpec> fields;
    const RecordSpec* element = nullptr;  // the record type of the one Sequence field
};

// A decoded record: string fields by field index; the items of its Sequence field.
struct RecordValue {
    std::vector<std::string> strings;
    std::vector<RecordValue> items;
};

// Decodes text as exactly one record of spec. A fault gives the description followed by
// " at line {line} column {column}"; the caller wraps it as BadManifest.
std::expected<RecordValue, std::string> decode(std::string_view text, const RecordSpec& spec);

}  // namespace druvanta::record_decoder
