// Sizes of the tool windows and the stand-in body.
#include "tools/tool_window.hpp"

#include "base/text.hpp"

namespace tav {

ImVec2 tool_window_size(ToolKind kind) {
    switch (kind) {
        case ToolKind::Processes:
        case ToolKind::Hardware:
        case ToolKind::OpenPorts:
            return {640, 460};
        case ToolKind::TextEditor:
            return {720, 520};
        case ToolKind::FolderDiff:
            return {680, 480};
        case ToolKind::AsciiTable:
            return {620, 520};
        case ToolKind::Tunnels:
            return {560, 400};
        case ToolKind::KeyGenerator:
            return {600, 420};
        case ToolKind::NetworkScanner:
            return {600, 460};
        case ToolKind::PortScanner:
            return {520, 440};
        default:
            return {480, 360};
    }
}

void not_built_body(std::string_view title) {
    coloured_text(palette::ink, title);
    coloured_text(palette::muted, tr("not built yet", "belum dibuat"));
}

}  // namespace tav
