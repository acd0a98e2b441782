#pragma once
// The password prompt: asks for the password of a session whose password is not stored when
// it is being opened. The window around it and what Connect does are in windows.hpp.

#include <string>

#include "app/folder_dialog.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

namespace tav {

// The body: "user@host:port", the password field (it keeps the keyboard focus; Enter
// connects), "Remember in the keyring", Connect and Cancel.
// `offer_remember` is false for a session that is not in the store: then no check box.
void password_prompt(const Session& session, Secret& password, bool& remember, bool offer_remember,
                     DialogRequests& requests);

}  // namespace tav
