#pragma once
// The desktop's interface language, as the locale variables give it.

#include <string_view>

namespace tav {

// True for a locale value that names Indonesian: "id" alone or followed by a territory,
// codeset, modifier or further list entries ("id_ID.UTF-8", "id:en").
bool locale_is_indonesian(std::string_view value);

// The first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and not empty decides;
// none set means not Indonesian.
bool system_language_is_indonesian();

}  // namespace tav
