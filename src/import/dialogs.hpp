#pragma once
// The bodies of the import and export windows. They read and change the dialog's state
// directly and raise request flags; the shell opens the window around them and carries the
// requests out after the window is drawn. Texts from imported files are only ever drawn as
// text, never used as a format or a widget id. UI thread only.

#include <string>
#include <vector>

#include "import/import_types.hpp"
#include "session/session.hpp"

namespace tav {

// Fresh (false) every frame.
struct ImportRequests {
    bool open_file = false;
    bool import = false;
    bool close = false;
};
struct ExportRequests {
    bool export_file = false;
    bool close = false;
};

// The import window's content: the note, the candidates grouped by source with their check
// boxes, notes, key files and tunnels, the warnings and the buttons.
void import_dialog(ImportResult& result, ImportRequests& requests);

// The export window's content: the stored sessions of the selection grouped by folder with
// their check boxes, and the buttons. Entries whose session is gone are passed over.
void export_dialog(ExportSelection& selection, const std::vector<Session>& sessions,
                   ExportRequests& requests);

// "SSH deploy@web.example:22" (no "@" without a user name; "RDP" for remote desktops).
std::string session_details(const Session& s);

// What a candidate would set up besides the connection, shown under its row: the key file
// and every tunnel ("Key file: /k; Tunnels: SOCKS 127.0.0.1:1080, …"); empty when it brings
// neither.
std::string candidate_brings(const Session& s);

// The number of candidates that would be imported / entries that would be exported.
std::size_t selected_count(const ImportResult& result);
std::size_t checked_count(const ExportSelection& selection);

}  // namespace tav
