// The floating windows, each open while its slot in the App holds something. The windows'
// bodies come with their own work; the slots and their order stand here.
#include "app/windows.hpp"

#include "app/app.hpp"

namespace tav {

namespace {

void session_editor_window(App&) {}
void password_prompt_window(App&) {}
void host_key_window(App&) {}
void import_window(App&) {}
void export_window(App&) {}
void folder_name_window(App&) {}
void about_window(App&) {}
void update_window(App&) {}

}  // namespace

bool dialog_open(const App& app) {
    if (app.editor || app.pending_password || app.import_result || app.export_selection ||
        app.folder_dialog || app.about_open) {
        return true;
    }
    for (const auto& t : app.tabs) {
        if (t.host_key_question) return true;
    }
    return false;
}

void draw_windows(App& app) {
    session_editor_window(app);
    password_prompt_window(app);
    host_key_window(app);
    import_window(app);
    export_window(app);
    folder_name_window(app);
    about_window(app);
    update_window(app);
}

}  // namespace tav
