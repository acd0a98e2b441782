#pragma once
// The SSH key generator window: the type, comment and passphrase form, Generate on a worker
// thread of its own (a 4096-bit RSA key takes seconds), the public key line with its
// fingerprint, copying it, and saving the pair. UI thread only, but for the worker.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/repaint.hpp"
#include "tools/tools_state.hpp"

namespace tav {

namespace keygen_metrics {
inline constexpr float field_width = 300.0f;
inline constexpr float note_size = 11.5f;
}  // namespace keygen_metrics

// The window's content.
void show_keygen_window(KeygenState& state, const GuiHandle& gui);

// The worker's body: makes the key and stores the key or the error text in the slot, then
// asks for a repaint. Runs on a thread of its own.
void run_keygen(KeyType type, std::string comment, std::string passphrase,
                SharedSlot<KeygenResult> slot, GuiHandle gui);

// Takes a finished generation's outcome into the state: a key is shown and clears the message;
// an error becomes the message. Nothing changes while the worker runs.
void apply_keygen_outcome(KeygenState& state);

// The folder the save dialog starts in: "$HOME/.ssh", made with mode 0700 when it is missing
// (its parents as needed); none without a home folder. A folder that cannot be made is still
// offered.
std::optional<std::filesystem::path> key_save_folder();

// The question asked before a key pair already there is replaced; it names both files.
std::string replace_question_text(const std::filesystem::path& private_key);

// The fingerprint as the window shows it: "SHA256 " and the digest, without "SHA256:".
std::string fingerprint_line(std::string_view fingerprint);

// The host's step: the outcome, then the window in its frame; closing drops the state.
void keygen_tool(std::optional<KeygenState>& state, const GuiHandle& gui);

}  // namespace tav
