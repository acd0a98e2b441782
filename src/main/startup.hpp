#pragma once
// Start-up decisions that need no window: the interface language, the order in which the
// renderers are tried, and the report when none of them can open the window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"

namespace tav {

// "en"/"english" and "id"/"indonesian" after trimming white space, in any ASCII case;
// anything else decides nothing.
std::optional<Language> parse_language(std::string_view text);

// The key "language" of settings.json, when the text is UTF-8 JSON, an object, and the key
// holds a string that parse_language decides.
std::optional<Language> language_from_settings(std::string_view json_text);

// The first line of tavorine.ini (key=value lines, "\n" or "\r\n" ends) whose key is
// "language" in any ASCII case and whose value parse_language decides. A byte-order mark is
// not skipped: it belongs to the first line's key.
std::optional<Language> language_from_ini(std::string_view text);

// The first decisive source: settings.json's text, tavorine.ini's text (each none when the
// file could not be read), else the desktop's interface language.
Language choose_language(const std::optional<std::string>& settings_json,
                         const std::optional<std::string>& ini, bool system_indonesian);

// choose_language with settings.json from the configuration folder, tavorine.ini from the
// executable's folder and the locale variables.
Language settle_language();

enum class Renderer { OpenGL, Vulkan };

// The name in error lines and notes: "OpenGL", "Vulkan".
std::string_view renderer_name(Renderer renderer);

// TAVORINE_RENDERER: exactly "opengl" or "vulkan" selects that renderer alone; unset or any
// other value tries OpenGL first, then Vulkan.
std::vector<Renderer> renderer_list(const char* env_value);

// The command line the failure report suggests.
inline constexpr std::string_view kRendererHint = "TAVORINE_RENDERER=vulkan tavorine";

// The report when no renderer could open the window, in the current language: the error
// lines joined by "\n", then the hint.
std::string failure_report(const std::vector<std::string>& error_lines);

// The note written to standard error before the next renderer is tried (Indonesian only).
std::string fallback_note(Renderer renderer, std::string_view error);

// Tries the renderers in order until one runs the window to its end. Gives none when one did,
// else the failure report. Between attempts the note goes to `note`.
using WindowAttempt = std::function<Result<void>(Renderer)>;
std::optional<std::string> try_renderers(const std::vector<Renderer>& renderers,
                                         const WindowAttempt& attempt,
                                         const std::function<void(std::string_view)>& note);

}  // namespace tav
