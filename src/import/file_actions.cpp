#include "import/file_actions.hpp"

#include "base/fs.hpp"
#include "base/text.hpp"
#include "import/export_file.hpp"
#include "platform/dialogs.hpp"

namespace tav {

std::optional<ImportResult> choose_import_file(const std::vector<Session>& saved) {
    OpenFileOptions options;
    options.title = tr("Import sessions from a file", "Impor sesi dari berkas");
    const auto path = open_file_dialog(options);
    if (!path) return std::nullopt;
    return import_file(*path, saved);
}

ExportOutcome export_sessions(const ExportSelection& selection,
                              const std::vector<Session>& sessions) {
    std::vector<Session> chosen;
    for (const auto& e : selection.entries) {
        if (!e.checked) continue;
        for (const auto& s : sessions) {
            if (s.id != e.id) continue;
            chosen.push_back(clone_session(s));
            break;
        }
    }

    SaveFileOptions options;
    options.title = tr("Export sessions", "Ekspor sesi");
    options.proposed_name = "tavorine-sessions.json";
    options.filters = {FileFilter{"JSON", {"json"}}};
    const auto path = save_file_dialog(options);
    if (!path) return {};

    const std::string text = export_file_text(chosen, local_time_rfc3339());
    if (auto written = write_file_atomic(*path, text); !written) {
        Error error = std::move(written.error());
        error.context(path->string());
        return {ExportOutcome::Kind::Failed,
                trf("Export failed: {:#}", "Ekspor gagal: {:#}", error)};
    }
    return {
        ExportOutcome::Kind::Exported,
        trf("{} sessions exported to {}", "{} sesi diekspor ke {}", chosen.size(), path->string())};
}

}  // namespace tav
