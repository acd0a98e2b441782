#include "updater/updater.hpp"

#include "base/text.hpp"

namespace tav {

void run_update_thread(Sender<UpdateMsg> messages, Receiver<UpdateCheckRequest> requests,
                       GuiHandle gui, bool installed) {
    UpdateChecker checker{std::move(messages), std::move(gui), installed};
    check_for_update(checker, false);
    for (;;) {
        UpdateCheckRequest request;
        const RecvStatus got = requests.recv_for(
            request, std::chrono::duration_cast<std::chrono::milliseconds>(update_check_interval));
        if (got == RecvStatus::Disconnected) return;
        check_for_update(checker, got == RecvStatus::Value);
    }
}

void check_for_update(UpdateChecker&, bool) {}

bool is_installed() {
    return false;
}

Result<void> launch_installer(const std::filesystem::path&) {
    return fail(tr("installing updates is not available in this build",
                   "memasang pembaruan belum tersedia di versi ini"));
}

}  // namespace tav
