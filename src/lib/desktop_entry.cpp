#include "desktop_entry.hpp"

#include "druvanta/text.hpp"

namespace druvanta {

namespace {

// Inside a quoted argument these four need a backslash.
bool needs_argument_escape(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The characters the Desktop Entry rules reserve: an argument holding any of them is quoted.
// Others stay bare, because some openers (xdg-utils' generic xdg-open) cannot run a quoted
// program at all.
bool needs_quotes(std::string_view path) {
    return path.find_first_of(std::string_view(" \t\n\"'\\><~|&;$*?#()`")) != std::string_view::npos;
}

// The string-value escapes of the file format, applied to the whole quoted argument.
std::string escape_string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> desktop_exec_line(std::string_view executable_path) {
    if (!is_valid_utf8(executable_path)) return std::unexpected("the executable's path is not UTF-8");
    if (executable_path.find('\0') != std::string_view::npos) return std::unexpected("the executable's path holds a NUL");
    const bool quote = needs_quotes(executable_path);
    std::string argument = quote ? "\"" : "";
    for (char c : executable_path) {
        if (quote && needs_argument_escape(c)) argument += '\\';
        if (c == '%') argument += '%';
        argument += c;
    }
    if (quote) argument += '"';
    return escape_string_value(argument) + " %u";
}

std::string scheme_mime_type(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

std::expected<std::string, std::string> desktop_entry(const AppSettings& settings, std::string_view executable_path) {
    auto exec = desktop_exec_line(executable_path);
    if (!exec) return std::unexpected(exec.error());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" + settings.product_name + "\n"
           "Comment=" + settings.description + "\n"
           "Exec=" + *exec + "\n"
           "Icon=" + settings.identifier + "\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "MimeType=" + scheme_mime_type(settings.url_scheme) + ";\n"
           "StartupWMClass=" + settings.identifier + "\n";
}

}  // namespace druvanta
