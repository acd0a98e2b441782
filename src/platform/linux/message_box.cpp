#include "platform/message_box.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "platform/dirs.hpp"
#include "platform/linux/gtk_session.hpp"

namespace tav {

namespace {

void print_to_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void show_error_box(std::string_view text) {
    if (std::getenv("TAVORINE_NO_ERROR_BOX") != nullptr) {
        print_to_stderr(text);
        return;
    }
    // GTK is not thread-safe: boxes from several threads are shown one after another.
    std::lock_guard lock(gtk::mutex());
    if (!gtk::ready()) {
        print_to_stderr(text);
        return;
    }
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", valid);
    g_free(valid);
    gtk_window_set_title(GTK_WINDOW(dialog), "Tavorine");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    gtk::pump_events();
}

FatalReport write_fatal_report(std::string_view text) {
    FatalReport report;
    report.box_text = std::string(text);
    auto dir = local_data_dir();
    if (!dir) return report;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    report.log_path = *dir / "startup-error.log";
    (void)write_file_atomic(*report.log_path, text);
    report.box_text += tr("\n\nLogged in:\n", "\n\nDicatat di:\n");
    report.box_text += report.log_path->string();
    return report;
}

void report_fatal(std::string_view text) {
    show_error_box(write_fatal_report(text).box_text);
}

std::string location_text(const std::source_location& where) {
    return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

std::string internal_error_text(std::string_view where, std::string_view message) {
    std::string description(where);
    if (!message.empty()) {
        description += ":\n";
        description += message;
    }
    return trf("Tavorine stopped because of an internal error.\n\n{}",
               "Tavorine berhenti karena kesalahan internal.\n\n{}", description);
}

void report_internal_error(std::string_view where, std::string_view message) {
    std::string description(where);
    if (!message.empty()) description += ": " + std::string(message);
    print_to_stderr("internal error: " + description);
    report_fatal(internal_error_text(where, message));
}

void report_internal_error(std::string_view where, std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
        report_internal_error(where, "");
    } catch (const InternalError& e) {
        report_internal_error(location_text(e.where()), e.what());
    } catch (const std::exception& e) {
        report_internal_error(where, e.what());
    } catch (...) {
        report_internal_error(where, "");
    }
}

}  // namespace tav
