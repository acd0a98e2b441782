#pragma once
#include <string>

namespace tav {

// A random UUID (version 4) in its 36-character lower-case hyphenated form.
std::string new_uuid_v4();

}  // namespace tav
