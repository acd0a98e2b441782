#pragma once
// The system's file and folder dialogs: open one file, open several, save a file, pick a
// folder. Each call is modal and synchronous: call it on the UI thread; the frame waits until
// the dialog closes. Cancelling gives "nothing chosen" (an empty optional or list), never an
// error; when no dialog can be shown at all (no display) the answer is "nothing chosen" too.
//
// Tests answer the dialogs without a display by installing a provider (ScopedDialogProvider).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tav {

// One entry of a dialog's file-type list: its name ("JSON") and the extensions it shows,
// without the dot ("json"); extensions match in any letter case.
struct FileFilter {
    std::string name{};
    std::vector<std::string> extensions{};
};

struct OpenFileOptions {
    std::string title{};                                  // empty: the system's default title
    std::optional<std::filesystem::path> start_folder{};  // none or empty: where the dialog starts
    std::vector<FileFilter> filters{};                    // none: every file
};

struct SaveFileOptions {
    std::string title{};                                  // empty: the system's default title
    std::optional<std::filesystem::path> start_folder{};  // none or empty: where the dialog starts
    std::string proposed_name{};                          // the file name offered at first
    std::vector<FileFilter> filters{};                    // none: every file
    // The dialog asks before a file that exists is chosen; callers that ask their own
    // question (or always replace, like the key pair's ".pub" file) turn it off.
    bool confirm_replace = true;
};

struct FolderOptions {
    std::string title{};  // empty: the system's default title
    std::optional<std::filesystem::path> start_folder{};
};

// The chosen file, or none when the user cancelled.
std::optional<std::filesystem::path> open_file_dialog(const OpenFileOptions& options);
// The chosen files in the order the dialog returns them; empty when the user cancelled.
std::vector<std::filesystem::path> open_files_dialog(const OpenFileOptions& options);
// The file to write, or none when the user cancelled.
std::optional<std::filesystem::path> save_file_dialog(const SaveFileOptions& options);
// The chosen folder, or none when the user cancelled.
std::optional<std::filesystem::path> pick_folder_dialog(const FolderOptions& options);

// What a provider is asked: the kind of dialog and the caller's options as they were given.
enum class DialogKind { OpenFile, OpenFiles, SaveFile, PickFolder };
struct DialogRequest {
    DialogKind kind = DialogKind::OpenFile;
    std::string title{};
    std::optional<std::filesystem::path> start_folder{};
    std::string proposed_name{};  // SaveFile only
    std::vector<FileFilter> filters{};
    bool confirm_replace = false;  // SaveFile only
};
// Answers a dialog in place of the system: the chosen paths (one for every kind but OpenFiles;
// only the first counts), or an empty list for "cancelled".
using DialogProvider = std::function<std::vector<std::filesystem::path>(const DialogRequest&)>;

// Installs a process-wide provider that answers every dialog from now on, and returns the one
// it replaces. An empty function brings back the system's dialogs.
DialogProvider set_dialog_provider(DialogProvider provider);

// Installs a provider for its own lifetime, then restores the previous one.
class ScopedDialogProvider {
  public:
    explicit ScopedDialogProvider(DialogProvider provider)
        : previous_(set_dialog_provider(std::move(provider))) {}
    ~ScopedDialogProvider() { set_dialog_provider(std::move(previous_)); }
    ScopedDialogProvider(const ScopedDialogProvider&) = delete;
    ScopedDialogProvider& operator=(const ScopedDialogProvider&) = delete;

  private:
    DialogProvider previous_;
};

// The system's dialog itself (GTK), bypassing any provider; what the public calls use when no
// provider is installed.
std::vector<std::filesystem::path> native_file_dialog(const DialogRequest& request);

}  // namespace tav
