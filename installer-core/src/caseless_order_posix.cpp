#include "caseless_order.hpp"

namespace druvanta {

// POSIX file systems keep names that differ in case apart.
CaselessOrder host_caseless_order() { return nullptr; }

}  // namespace druvanta
