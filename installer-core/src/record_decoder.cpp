/*
 * Decodes JSON text into a RecordValue by letting RapidJSON's reader drive a handler that keeps a
 * stack of open containers. Values, keys and closing brackets are judged by the top Frame, which
 * tells whether they fill a field, start an element or belong to an unknown key. A record may come
 * as an object keyed by field name or as an array in field order. When a schema rule is broken the
 * handler stores a fault and stops the reader; decode adds line and column to that fault or to the
 * reader's own error.
 */
#include "record_decoder.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace druvanta::record_decoder {

namespace {

// Beyond this nesting a document is refused, so no input can exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

// A read-only input stream over the text that reads NUL at and beyond its end: the reader's
// UTF-8 decoding takes continuation bytes without looking for the end. Unlike
// rapidjson::StringStream it is not copied into the reader's locals while a token is read, so
// Tell() is exact in the handler.
struct TrackedStream {
    using Ch = char;
    const char* begin;
    const char* current;
    const char* end;
    Ch Peek() const { return current < end ? *current : '\0'; }
    // Stays put at the end, so Tell() never exceeds the text's size however many NULs are taken.
    Ch Take() { return current < end ? *current++ : '\0'; }
    std::size_t Tell() const { return static_cast<std::size_t>(current - begin); }
    // The reader's stream interface asks for the write functions, but parsing that is not in place
    // does not write through them.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }
};

// One open container, except that a single Skip frame stands for an unknown key's whole value,
// however deeply nested.
struct Frame {
    enum class Kind { RecordObject, RecordArray, Sequence, Skip };
    Kind kind;
    const RecordSchema* schema;  // the record, or for Sequence the element record
    // Points into the parent's items, which may move when they grow. They grow only while the
    // Sequence frame is on top, when no element's frame is open, so the pointer holds.
    RecordValue* value;      // where the record's (or the sequence's) values go
    std::vector<bool> seen = {};
    std::optional<std::size_t> pending_field = {};  // object form: the field the next value fills
    bool skip_next = false;                         // object form: the next value is an unknown key's
    std::size_t count = 0;                          // array form: values so far
    // Skip: containers open inside the ignored value, its outermost one included.
    std::size_t skip_depth = 0;
};

// A JSON value as the wrong-type description shows it.
struct Found {
    enum class Kind { String, Number, Bool, Null, Object, Array } kind;
    std::string_view text = {};

    std::string describe() const {
        switch (kind) {
        case Kind::String: return "string \"" + std::string(text) + "\"";
        case Kind::Number:
            // Numbers arrive as their source text, so the spelling decides: 12 is an integer, 1e3
            // a floating point.
            return (text.find_first_of(".eE") == std::string_view::npos ? "integer `" : "floating point `") +
                   std::string(text) + "`";
        case Kind::Bool: return "boolean `" + std::string(text) + "`";
        case Kind::Null: return "null";
        case Kind::Object: return "map";
        case Kind::Array: return "sequence";
        }
        return "";
    }
};

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
public:
    // Keeps references to both, so the schema and the stream must outlive the handler.
    Handler(const RecordSchema& schema, const TrackedStream& stream) : m_schema(schema), m_stream(stream) {}

    bool Null() { return value({Found::Kind::Null}); }
    bool Bool(bool b) { return value({Found::Kind::Bool, b ? "true" : "false"}); }
    // Called for all numbers, since the parse flags ask for them as strings.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return value({Found::Kind::Number, {text, length}});
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return value({Found::Kind::String, {text, length}});
    }
    // The reader calls the container handlers while the bracket is still unread (peeked).
    bool StartObject() { m_bracket_peeked = true; return value({Found::Kind::Object}); }
    bool StartArray() { m_bracket_peeked = true; return value({Found::Kind::Array}); }
    bool Key(const char* text, rapidjson::SizeType length, bool);
    bool EndObject(rapidjson::SizeType) { m_bracket_peeked = true; return end_container(); }
    bool EndArray(rapidjson::SizeType) { m_bracket_peeked = true; return end_container(); }

    RecordValue take_root() { return std::move(m_root); }
    const std::string& fault() const { return m_fault; }
    std::size_t fault_index() const { return m_fault_index; }

private:
    bool value(const Found& found);
    bool end_container();
    bool expect_record(const RecordSchema& schema, RecordValue& into, const Found& found);
    bool fail(std::string description) {
        m_fault = std::move(description);
        // Tell() counts the characters read, and a peeked bracket is not among them yet. In "{}"
        // with a field missing, the closing brace is met at Tell() 1, so the fault index is 2 and
        // the message says column 2.
        m_fault_index = m_stream.Tell() + (m_bracket_peeked ? 1 : 0);  // one past the last character read
        return false;
    }
    bool push(Frame frame) {
        if (m_stack.size() >= kMaxDepth) return fail("recursion limit exceeded");
        m_stack.push_back(std::move(frame));
        return true;
    }

    const RecordSchema& m_schema;
    const TrackedStream& m_stream;
    std::vector<Frame> m_stack;
    RecordValue m_root;
    std::string m_fault;
    std::size_t m_fault_index = 0;
    bool m_bracket_peeked = false;
};

bool is_container(const Found& found) {
    return found.kind == Found::Kind::Object || found.kind == Found::Kind::Array;
}

// Gives the record one empty string per field up front, so values can be stored by field index in
// whatever order they come. The slot of a Sequence field stays empty.
bool Handler::expect_record(const RecordSchema& schema, RecordValue& into, const Found& found) {
    into.strings.assign(schema.fields.size(), {});
    if (found.kind == Found::Kind::Object) {
        return push({Frame::Kind::RecordObject, &schema, &into, std::vector<bool>(schema.fields.size(), false)});
    }
    if (found.kind == Found::Kind::Array) return push({Frame::Kind::RecordArray, &schema, &into});
    return fail("invalid type: " + found.describe() + ", expected struct " + std::string(schema.name));
}

bool Handler::value(const Found& found) {
    // A scalar has been read to its end by now; the container handlers set the flag themselves
    // before they call.
    if (!is_container(found)) m_bracket_peeked = false;
    // No open frame means that this is the document's root, which must itself be a record.
    if (m_stack.empty()) return expect_record(m_schema, m_root, found);
    // A push can move the frames and leave this reference dangling, so each push below is the last
    // step of its path.
    Frame& top = m_stack.back();
    std::optional<std::size_t> field;
    switch (top.kind) {
    case Frame::Kind::Skip:
        if (is_container(found)) {
            // Ignored containers push no frames of their own, so their depth is added here to keep
            // the nesting limit in force.
            if (m_stack.size() + top.skip_depth >= kMaxDepth) return fail("recursion limit exceeded");
            ++top.skip_depth;
        }
        return true;
    case Frame::Kind::Sequence:
        top.value->items.emplace_back();
        return expect_record(*top.schema, top.value->items.back(), found);
    case Frame::Kind::RecordObject:
        if (top.skip_next) {
            top.skip_next = false;
            // The new frame starts at depth 1 for this container. A scalar is over already and
            // needs no frame.
            return is_container(found) ? push({Frame::Kind::Skip, nullptr, nullptr, {}, {}, false, 0, 1}) : true;
        }
        // Key has run just before and set either skip_next or this field, so it holds a value
        // here.
        field = top.pending_field;
        top.pending_field.reset();
        break;
    case Frame::Kind::RecordArray:
        // Values fill the fields in schema order; with two fields, the third value arrives at
        // count 2 and is refused.
        if (top.count >= top.schema->fields.size()) return fail("trailing characters");
        field = top.count++;
        break;
    }
    const FieldSchema& schema = top.schema->fields[*field];
    if (schema.kind == FieldKind::String) {
        if (found.kind != Found::Kind::String) return fail("invalid type: " + found.describe() + ", expected a string");
        if (schema.check) {
            if (auto fault = schema.check(found.text)) return fail(std::move(*fault));
        }
        // Copied because the reader's text is good just for the duration of the call.
        top.value->strings[*field] = std::string(found.text);
        return true;
    }
    if (found.kind != Found::Kind::Array) return fail("invalid type: " + found.describe() + ", expected a sequence");
    // The elements go into the items of the record itself, not into a slot per field, which is why
    // a schema can have one Sequence field.
    return push({Frame::Kind::Sequence, top.schema->element, top.value});
}

bool Handler::Key(const char* text, rapidjson::SizeType length, bool) {
    m_bracket_peeked = false;
    // Keys occur in objects alone, so the top frame is a RecordObject or a Skip.
    Frame& top = m_stack.back();
    if (top.kind == Frame::Kind::Skip) return true;
    const std::string_view name(text, length);
    for (std::size_t i = 0; i < top.schema->fields.size(); ++i) {
        if (top.schema->fields[i].name != name) continue;
        if (top.seen[i]) return fail("duplicate field `" + std::string(name) + "`");
        top.seen[i] = true;
        top.pending_field = i;
        return true;
    }
    // Unknown keys are let through, and repeats of them are not noticed.
    top.skip_next = true;
    return true;
}

bool Handler::end_container() {
    Frame& top = m_stack.back();
    switch (top.kind) {
    case Frame::Kind::Skip:
        // For the unknown value {"y":[]} the depth goes 1, 2, 1, 0, and the frame is popped at the
        // outer brace.
        if (--top.skip_depth == 0) m_stack.pop_back();
        return true;
    case Frame::Kind::RecordObject:
        // With several fields missing, the first in schema order is named.
        for (std::size_t i = 0; i < top.seen.size(); ++i) {
            if (!top.seen[i]) return fail("missing field `" + std::string(top.schema->fields[i].name) + "`");
        }
        break;
    case Frame::Kind::RecordArray:
        if (top.count < top.schema->fields.size()) {
            return fail("invalid length " + std::to_string(top.count) + ", expected struct " +
                        std::string(top.schema->name) + " with " + std::to_string(top.schema->fields.size()) +
                        " elements");
        }
        break;
    case Frame::Kind::Sequence:
        break;
    }
    m_stack.pop_back();
    return true;
}

// " at line L column C" for the character at index (none read yet: line 1 column 0).
std::string position_text(std::string_view text, std::size_t count_read) {
    if (count_read == 0 || text.empty()) return " at line 1 column 0";
    // A count beyond the text, as at an unexpected end, is taken back to the last character.
    const std::size_t index = std::min(count_read, text.size()) - 1;
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text[i] == '\n') { ++line; line_start = i + 1; }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start + 1);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::expected<RecordValue, std::string> decode(std::string_view text, const RecordSchema& schema) {
    // An embedded NUL ends the document for the reader and then shows as trailing characters.
    TrackedStream stream{text.data(), text.data(), text.data() + text.size()};
    Handler handler(schema, stream);
    rapidjson::Reader reader;
    // Iterative parsing keeps nesting off the call stack, and number strings keep the spelling
    // that Found describes. Stopping when done leaves whatever follows the root to the check
    // below.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                                rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    if (result.IsError()) {
        // This code means that a handler method returned false, so its fault is set.
        if (result.Code() == rapidjson::kParseErrorTermination) {
            return std::unexpected(handler.fault() + position_text(text, handler.fault_index()));
        }
        std::string description = rapidjson::GetParseError_En(result.Code());
        if (description.ends_with('.')) description.pop_back();
        // The offset is the index of the offending character; one more makes it a count, as
        // position_text expects.
        return std::unexpected(description + position_text(text, result.Offset() + 1));
    }
    // For "{} x" the reader stops at 2, the space moves end to 3, and the fault is at column 4.
    std::size_t end = stream.Tell();
    while (end < text.size() && is_json_space(text[end])) ++end;
    if (end < text.size()) return std::unexpected("trailing characters" + position_text(text, end + 1));
    return handler.take_root();
}

}  // namespace druvanta::record_decoder
