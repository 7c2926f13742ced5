#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "druvanta/installer_error.hpp"
#include "caseless_order.hpp"

namespace druvanta {

// The paths an archive's entries make below the destination, as a file system that ignores
// letter case keeps them. Two entries whose paths, or any directory on their way, differ as
// written but are one there ("A.txt" and "a.txt", "Dir/a" and "dir/b", "a" and "A/b") clash: one
// would write into the other's file or directory, so what is installed would hang on the
// platform and the entry order. The same path written twice is no clash (the later entry wins,
// everywhere). Where names keep their case, nothing clashes and nothing is kept. One thread.
class NameClashes {
public:
    explicit NameClashes(CaselessOrder order = host_caseless_order()) : m_steps(Less{order}) {}

    // Takes the path of an entry, as its components below the destination; false when it or a
    // directory on its way clashes with a path taken before.
    [[nodiscard]] bool add(const std::vector<std::string>& components);
    // The code units kept, for a bound on memory.
    std::size_t kept() const { return m_kept; }

private:
    // One step of a path: the directory it is in (0 the destination, else the number of the
    // step that made it) and its name as first written. Each name is kept once, however deep.
    using Step = std::pair<std::size_t, std::wstring>;
    struct Less {
        CaselessOrder order;
        bool operator()(const Step& a, const Step& b) const {
            return a.first != b.first ? a.first < b.first : order(a.second, b.second) < 0;
        }
    };
    std::map<Step, std::size_t, Less> m_steps;  // each step's number
    std::size_t m_kept = 0;
};

// The failure for two entries that clash: a duplicate file name, as the ZIP reader words it.
InstallerError duplicate_name();

// Refuses, before anything is unpacked, an archive two of whose entries clash where the host's
// file system ignores case. Names that are unsafe are left to the unpack, which refuses them in
// entry order. Reads memory only.
[[nodiscard]] Result<void> refuse_clashing_names(zip_t* archive, CaselessOrder order = host_caseless_order());

}  // namespace druvanta
