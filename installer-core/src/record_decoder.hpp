#pragma once

// Decodes JSON text into records described by a small schema: the record rules of the
// release manifests on top of RapidJSON's tokens, with the fault's line and column.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "druvanta/installer_error.hpp"

namespace druvanta::record_decoder {

enum class FieldKind { String, Sequence };

struct RecordSchema;

// What a String field's value must also be, beyond a JSON string: the fault's description,
// or none when the value will do.
using StringCheck = std::optional<std::string> (*)(std::string_view value);

struct FieldSchema {
    std::string_view name;
    FieldKind kind;
    StringCheck check = nullptr;  // a String field only
};

struct RecordSchema {
    std::string_view name;            // "RuntimeManifest"
    std::span<const FieldSchema> fields;
    const RecordSchema* element = nullptr;  // the record type of the one Sequence field
};

// A decoded record: string fields by field index; the items of its Sequence field.
struct RecordValue {
    std::vector<std::string> strings;
    std::vector<RecordValue> items;
};

// Decodes text as exactly one record of schema. A fault gives the description followed by
// " at line {line} column {column}"; the caller wraps it as BadManifest.
std::expected<RecordValue, std::string> decode(std::string_view text, const RecordSchema& schema);

}  // namespace druvanta::record_decoder
