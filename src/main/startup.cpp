#include "main/startup.hpp"

#include <nlohmann/json.hpp>

#include <cstring>

#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "platform/dirs.hpp"
#include "platform/ui_language.hpp"

namespace tav {

std::optional<Language> parse_language(std::string_view text) {
    const std::string word = ascii_lower(trim_ws(text));
    if (word == "en" || word == "english") return Language::English;
    if (word == "id" || word == "indonesian") return Language::Indonesian;
    return std::nullopt;
}

std::optional<Language> language_from_settings(std::string_view json_text) {
    if (!is_valid_utf8(json_text)) return std::nullopt;
    const auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto it = doc.find("language");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return parse_language(it->get_ref<const std::string&>());
}

std::optional<Language> language_from_ini(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!iequals_ascii(trim_ws(line.substr(0, eq)), "language")) continue;
        if (auto lang = parse_language(line.substr(eq + 1))) return lang;
    }
    return std::nullopt;
}

Language choose_language(const std::optional<std::string>& settings_json,
                         const std::optional<std::string>& ini, bool system_indonesian) {
    if (settings_json) {
        if (auto lang = language_from_settings(*settings_json)) return *lang;
    }
    if (ini) {
        if (auto lang = language_from_ini(*ini)) return *lang;
    }
    return system_indonesian ? Language::Indonesian : Language::English;
}

Language settle_language() {
    std::optional<std::string> settings, ini;
    if (auto dir = config_dir()) settings = read_file(*dir / "settings.json");
    // The ini file is only read when settings.json does not decide.
    if (!settings || !language_from_settings(*settings)) {
        if (auto dir = executable_dir()) ini = read_file(*dir / "tavorine.ini");
    }
    return choose_language(settings, ini, system_language_is_indonesian());
}

std::string_view renderer_name(Renderer renderer) {
    return renderer == Renderer::OpenGL ? "OpenGL" : "Vulkan";
}

std::vector<Renderer> renderer_list(const char* env_value) {
    if (env_value != nullptr) {
        if (std::strcmp(env_value, "vulkan") == 0) return {Renderer::Vulkan};
        if (std::strcmp(env_value, "opengl") == 0) return {Renderer::OpenGL};
    }
    return {Renderer::OpenGL, Renderer::Vulkan};
}

std::string failure_report(const std::vector<std::string>& error_lines) {
    std::string lines;
    for (const auto& line : error_lines) {
        if (!lines.empty()) lines += '\n';
        lines += line;
    }
    return trf(
        "Tavorine cannot open its window.\n\n{}\n\nThis usually means the machine has no adequate "
        "graphics acceleration \u2014 common in VMs and inside RDP sessions.\n\nTry starting it "
        "from a terminal with:\n{}",
        "Tavorine tidak bisa membuka jendela.\n\n{}\n\nIni biasanya berarti mesin ini tidak "
        "menyediakan akselerasi grafis yang memadai \u2014 umum terjadi di VM dan di dalam sesi "
        "RDP.\n\nCoba jalankan lewat terminal dengan:\n{}",
        lines, kRendererHint);
}

std::string fallback_note(Renderer renderer, std::string_view error) {
    return fmt::format("renderer {} gagal ({}); mencoba berikutnya\u2026\n",
                       renderer_name(renderer), error);
}

std::optional<std::string> try_renderers(const std::vector<Renderer>& renderers,
                                         const WindowAttempt& attempt,
                                         const std::function<void(std::string_view)>& note) {
    std::vector<std::string> errors;
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        auto result = attempt(renderers[i]);
        if (result) return std::nullopt;
        const std::string text = result.error().full();
        errors.push_back(fmt::format("{}: {}", renderer_name(renderers[i]), text));
        if (i + 1 < renderers.size()) note(fallback_note(renderers[i], text));
    }
    return failure_report(errors);
}

}  // namespace tav
