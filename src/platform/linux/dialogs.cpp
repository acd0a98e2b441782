#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <mutex>
#include <utility>

#include "platform/linux/gtk_session.hpp"

namespace tav {

namespace {

std::mutex& provider_mutex() {
    static std::mutex m;
    return m;
}

DialogProvider& provider_slot() {
    static DialogProvider provider;
    return provider;
}

std::vector<std::filesystem::path> ask(const DialogRequest& request) {
    DialogProvider provider;
    {
        std::lock_guard lock(provider_mutex());
        provider = provider_slot();
    }
    // The provider runs outside the lock, so it may itself install another one.
    return provider ? provider(request) : native_file_dialog(request);
}

std::optional<std::filesystem::path> first(std::vector<std::filesystem::path> paths) {
    if (paths.empty() || paths.front().empty()) return std::nullopt;
    return std::move(paths.front());
}

// GTK wants UTF-8 for everything it shows.
std::string valid_utf8(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// "json" becomes "*.[jJ][sS][oO][nN]", so the filter ignores letter case.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += char(g_ascii_tolower(c));
            pattern += char(g_ascii_toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += char(c);
            pattern += ']';
        } else {
            pattern += char(c);
        }
    }
    return pattern;
}

GtkFileChooserAction action_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::SaveFile:
            return GTK_FILE_CHOOSER_ACTION_SAVE;
        case DialogKind::PickFolder:
            return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case DialogKind::OpenFile:
        case DialogKind::OpenFiles:
            break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

}  // namespace

DialogProvider set_dialog_provider(DialogProvider provider) {
    std::lock_guard lock(provider_mutex());
    return std::exchange(provider_slot(), std::move(provider));
}

std::vector<std::filesystem::path> native_file_dialog(const DialogRequest& request) {
    std::lock_guard lock(gtk::mutex());
    if (!gtk::ready()) return {};
    const std::string title = valid_utf8(request.title);
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), nullptr,
                                    action_of(request.kind), nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.kind == DialogKind::OpenFiles);
    if (request.start_folder && !request.start_folder->empty())
        gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
    if (request.kind == DialogKind::SaveFile) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.confirm_replace);
        if (!request.proposed_name.empty())
            gtk_file_chooser_set_current_name(chooser, valid_utf8(request.proposed_name).c_str());
    }
    if (request.kind != DialogKind::PickFolder) {
        for (const auto& filter : request.filters) {
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, valid_utf8(filter.name).c_str());
            for (const auto& ext : filter.extensions)
                gtk_file_filter_add_pattern(f, any_case_pattern(ext).c_str());
            gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the new filter
        }
    }

    std::vector<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* it = names; it != nullptr; it = it->next) {
            chosen.emplace_back(static_cast<const char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(names);
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    gtk::pump_events();
    return chosen;
}

std::optional<std::filesystem::path> open_file_dialog(const OpenFileOptions& options) {
    return first(ask(
        {DialogKind::OpenFile, options.title, options.start_folder, {}, options.filters, false}));
}

std::vector<std::filesystem::path> open_files_dialog(const OpenFileOptions& options) {
    auto paths = ask(
        {DialogKind::OpenFiles, options.title, options.start_folder, {}, options.filters, false});
    std::erase_if(paths, [](const std::filesystem::path& p) { return p.empty(); });
    return paths;
}

std::optional<std::filesystem::path> save_file_dialog(const SaveFileOptions& options) {
    return first(ask({DialogKind::SaveFile, options.title, options.start_folder,
                      options.proposed_name, options.filters, options.confirm_replace}));
}

std::optional<std::filesystem::path> pick_folder_dialog(const FolderOptions& options) {
    return first(ask({DialogKind::PickFolder, options.title, options.start_folder, {}, {}, false}));
}

}  // namespace tav
