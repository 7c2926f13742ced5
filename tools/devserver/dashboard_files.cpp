#include "dashboard_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace devserver {

namespace {

constexpr std::string_view kPrefix = "/dashboard";

// Only what the page is made of; a file the table does not name is never served, so nothing
// else that lies in the directory leaks out or is taken by WebKit as a download.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
}};

bool plain_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::optional<std::string_view> content_type_of(std::string_view name) {
    const auto dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto stem = name.substr(0, dot), extension = name.substr(dot + 1);
    if (!std::ranges::all_of(stem, plain_name_char)) return std::nullopt;
    for (const auto& [known, type] : kContentTypes) {
        if (known == extension) return type;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DashboardFile> dashboard_file(const std::filesystem::path& dashboard_dir,
                                            std::string_view request_path) {
    if (!request_path.starts_with(kPrefix)) return std::nullopt;
    std::string_view rest = request_path.substr(kPrefix.size());
    if (rest.empty() || rest == "/") rest = "/index.html";
    if (rest.front() != '/') return std::nullopt;
    const std::string_view name = rest.substr(1);
    const auto type = content_type_of(name);
    if (!type) return std::nullopt;
    return DashboardFile{dashboard_dir / name, std::string(*type)};
}

}  // namespace devserver
