#pragma once
// Sessions found by an import scan, and the export dialog's selection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/session.hpp"

namespace tav {

enum class ImportSource : std::uint8_t { OpenSsh = 0, Putty = 1, MobaXterm = 2, ExportFile = 3 };

struct ImportCandidate {
    Session session;
    std::optional<std::string> note;
    bool already_saved = false;
    bool selected = false;
    ImportSource source = ImportSource::OpenSsh;
};

// The import dialog's state: the candidates and warnings in the order they were found.
struct ImportResult {
    std::vector<ImportCandidate> candidates;
    std::vector<std::string> warnings;
};

// The export dialog's list: one entry per saved session, in the order it lists them.
struct ExportSelection {
    struct Entry {
        std::string id;
        bool checked = true;
    };
    std::vector<Entry> entries;
};

}  // namespace tav
