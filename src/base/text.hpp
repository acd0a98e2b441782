#pragma once
// User-visible texts come in English and Indonesian, picked at the point of use by one
// process-wide language byte.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tav {

enum class Language : std::uint8_t { English = 0, Indonesian = 1 };

// Nonzero = Indonesian. Written by start-up before other threads exist, later only by the
// help menu on the UI thread; read from every thread.
extern std::atomic<std::uint8_t> ui_language_indonesian;

inline Language current_language() {
    return ui_language_indonesian.load(std::memory_order_relaxed) != 0 ? Language::Indonesian
                                                                       : Language::English;
}
inline void set_language(Language lang) {
    ui_language_indonesian.store(lang == Language::Indonesian ? 1 : 0, std::memory_order_relaxed);
}
inline bool is_indonesian() {
    return current_language() == Language::Indonesian;
}

// Picks the literal of the current language.
inline const char* tr(const char* en, const char* id) {
    return is_indonesian() ? id : en;
}

// Formats the template of the current language ("{} saved sessions" / "{} sesi tersimpan").
template <class... Args>
std::string trf(std::string_view en, std::string_view id, Args&&... args) {
    return fmt::format(fmt::runtime(is_indonesian() ? id : en), std::forward<Args>(args)...);
}

}  // namespace tav
