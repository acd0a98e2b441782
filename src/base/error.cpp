#include "base/error.hpp"

namespace tav {

std::string Error::full() const {
    std::string out;
    for (const auto& part : chain_) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

}  // namespace tav
