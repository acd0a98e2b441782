#include "base/text.hpp"

namespace tav {

std::atomic<std::uint8_t> ui_language_indonesian{0};

}  // namespace tav
