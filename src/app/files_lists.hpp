#pragma once
// The two short lists under the file list of a ready Files panel: the files being edited
// (Editing, the newest four) and the uploads and downloads (Transfer, the newest five), each
// with a Clear button for its finished rows. UI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "sftp/panel.hpp"

namespace tav {

// The most rows each list draws; older rows stay in the panel.
inline constexpr std::size_t edit_rows_shown = 4;
inline constexpr std::size_t transfer_rows_shown = 5;

// The row buttons clicked in one frame, each the id of its row; of several clicks in one
// frame the last one drawn wins.
struct EditClicks {
    std::optional<std::uint64_t> stop;
    std::optional<std::uint64_t> open;
};

// The heading "Editing" and, while an edit has stopped, Clear, which removes the stopped ones.
void edits_header(std::vector<EditEntry>& edits);
// One edit: its name (the remote path and the editor as tooltip) and its buttons at the right.
void edit_row(const EditEntry& edit, EditClicks& clicks);
// Stop (while the edit runs) at the right edge and Open (when `offer_open`) left of it.
void edit_row_buttons(const EditEntry& edit, bool offer_open, EditClicks& clicks);
// The heading "Transfer" and, while a transfer has ended, Clear, which removes the ended ones.
void transfers_header(std::vector<Transfer>& transfers);

// The Editing list when the panel has edits: a separator, the heading, the newest rows with
// their status lines; then a Stop clicked queues StopEdit and stops the row, an Open clicked
// starts the row's editor again (a failure goes to the panel's error line).
void edit_list(SftpPanel& panel);
// The Transfer list when the panel has transfers: a separator, the heading, the newest rows.
void transfer_list(SftpPanel& panel);

}  // namespace tav
