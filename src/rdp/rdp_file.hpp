#pragma once
// The external Remote Desktop client: a ".rdp" connection file for the session in the private
// temporary folder, and xfreerdp started with it, running on its own.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

namespace tav {

// Whether the text is a UUID in its 36-character hyphenated form (either case).
bool is_uuid(std::string_view text);

// The lines of the session's connection file, joined with "\r\n" and ended with one.
std::string rdp_file_text(const Session& session);

// The program and arguments that open the file. With a password xfreerdp reads it from its
// standard input; without one it runs inside a terminal (x-terminal-emulator -e) so that it
// can ask for it.
std::vector<std::string> external_rdp_command(const Session& session,
                                              const std::filesystem::path& file,
                                              bool with_password);

// Writes "<id>.rdp" into the private temporary folder and starts the client with it, the
// password (when given, and the session has a user name) written to its standard input; does
// not wait for it. Refuses a session
// id that is no UUID, a host or user name with control characters and a password with a line
// break. Returns the file's path.
Result<std::filesystem::path> launch_external_rdp(const Session& session, const Secret* password);

}  // namespace tav
