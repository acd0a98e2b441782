#pragma once
// The scan behind the toolbar's Import command: every automatic source in a fixed order, then
// the candidates that are already saved are marked.

#include <vector>

#include "import/import_types.hpp"
#include "session/session.hpp"

namespace tav {

// Never fails: a source that is missing or unreadable contributes nothing.
ImportResult scan_import_sources(const std::vector<Session>& saved);

}  // namespace tav
