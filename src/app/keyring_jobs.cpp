#include "app/keyring_jobs.hpp"

#include "base/text.hpp"

namespace tav {

const char* waiting_for_keyring_text() {
    return tr("Waiting for the keyring… Answer its prompt if the desktop shows one.",
              "Menunggu keyring… Jawab permintaannya bila desktop menampilkannya.");
}

}  // namespace tav
