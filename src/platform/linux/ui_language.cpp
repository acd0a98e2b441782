#include "platform/ui_language.hpp"

#include <cstdlib>

namespace tav {

bool locale_is_indonesian(std::string_view value) {
    if (!value.starts_with("id")) return false;
    if (value.size() == 2) return true;
    const char next = value[2];
    return next == '_' || next == '.' || next == '@' || next == ':';
}

bool system_language_is_indonesian() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return locale_is_indonesian(v);
    }
    return false;
}

}  // namespace tav
