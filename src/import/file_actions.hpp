#pragma once
// What the import and export windows' buttons lead to: picking a file to import from, and
// writing the export file. Both show the system's file dialog and wait for it (UI thread).

#include <optional>
#include <string>
#include <vector>

#include "import/import_types.hpp"
#include "session/session.hpp"

namespace tav {

// "Open file…": the candidates and warnings of the chosen file, marked against the saved
// sessions; none when the user cancelled.
std::optional<ImportResult> choose_import_file(const std::vector<Session>& saved);

struct ExportOutcome {
    enum class Kind { Cancelled, Exported, Failed };
    Kind kind = Kind::Cancelled;
    std::string status;  // the status line's text; empty when cancelled
};

// "Export {}…": the checked sessions, in the selection's order, written to the file the user
// chooses. The file is written whole to a temporary file and renamed, so a failed export
// leaves an existing file as it was (a link keeps pointing at its target).
ExportOutcome export_sessions(const ExportSelection& selection,
                              const std::vector<Session>& sessions);

}  // namespace tav
