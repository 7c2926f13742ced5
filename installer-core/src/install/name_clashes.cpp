/*
 * Finds archive entries whose paths differ as written but are one path to a file system ignoring
 * letter case. refuse_clashing_names feeds the components of each usable entry name to one
 * NameClashes, and the first clash ends the scan with an error.
 */
#include "name_clashes.hpp"

#include "druvanta/utf16.hpp"
#include "entry_path.hpp"
#include "zip_errors.hpp"

namespace druvanta {

bool NameClashes::add(const std::vector<std::string>& components) {
    if (!m_steps.key_comp().order) return true;
    std::size_t directory = 0;
    for (const std::string& component : components) {
        Step step{directory, utf16_from_utf8(component)};
        const auto found = m_steps.find(step);
        if (found == m_steps.end()) {
            m_kept += step.second.size();
            // Numbers start at 1, since 0 is the destination. "Dir/a" stores (0, Dir) as 1 and (1,
            // a) as 2; "dir/b" then finds Dir spelled differently and clashes.
            directory = m_steps.size() + 1;
            m_steps.emplace(std::move(step), directory);
        } else if (found->first.second != step.second) {
            return false;
        } else {
            directory = found->second;
        }
    }
    return true;
}

InstallerError duplicate_name() { return invalid_archive("Duplicate file name"); }

Result<void> refuse_clashing_names(zip_t* archive, CaselessOrder order) {
    if (!order) return {};
    NameClashes names(order);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) return std::unexpected(archive_error(zip_get_error(archive)));
        const auto components = entry_components(name);
        if (components && !names.add(*components)) return std::unexpected(duplicate_name());
    }
    return {};
}

}  // namespace druvanta
