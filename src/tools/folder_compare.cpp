// The folder comparison: the tree listings, the pairing of their paths, the byte comparison of
// files of equal size, and its window.
#include "tools/folder_compare.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "gui/fonts.hpp"
#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "gui/ui_probe.hpp"
#include "platform/dialogs.hpp"
#include "tools/runner.hpp"
#include "tools/system_table_window.hpp"

namespace tav {

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Opens `rel` below the folder `root`: never through a symbolic link, never out of the tree,
// never onto another file system. Where the system lacks openat2, only the last name is kept
// from being a link and the file system is checked after opening.
int open_beneath(int root, dev_t dev, const std::string& rel, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    int fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {  // EAGAIN: a rename raced the lookup
        fd = static_cast<int>(::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how));
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    fd = ::openat(root, rel.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != dev) {
        ::close(fd);
        errno = EXDEV;
        return -1;
    }
    return fd;
}

struct Tree {
    Fd root;
    dev_t dev = 0;
    TreeListing entries;
};

std::string system_error_text(int e) {
    return std::generic_category().message(e);
}

std::variant<Tree, std::string> list_tree(const std::string& root_text,
                                          std::size_t limit = kTreeEntryLimit) {
    Tree tree;
    tree.root = Fd(::open(root_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tree.root.get() < 0) return fmt::format("{}: {}", root_text, system_error_text(errno));
    struct stat root_st {};
    if (::fstat(tree.root.get(), &root_st) != 0) {
        return fmt::format("{}: {}", root_text, system_error_text(errno));
    }
    tree.dev = root_st.st_dev;

    struct Pending {
        std::string text;  // "" for the root
        std::string raw;
    };
    std::vector<Pending> stack{{"", ""}};
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        Fd dir_fd(folder.raw.empty() ? ::dup(tree.root.get())
                                     : open_beneath(tree.root.get(), tree.dev, folder.raw,
                                                    O_RDONLY | O_DIRECTORY));
        if (dir_fd.get() < 0) continue;  // unreadable below the root: listed without content
        DIR* dir = ::fdopendir(dir_fd.get());
        if (!dir) continue;
        dir_fd.release();
        const int fd = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const bool is_dir = S_ISDIR(st.st_mode);
            if (!is_dir && !S_ISREG(st.st_mode)) continue;  // links, FIFOs, sockets, devices
            std::string raw =
                folder.raw.empty() ? std::string(name) : folder.raw + "/" + std::string(name);
            std::string text = folder.text.empty() ? utf8_or_replacement(name)
                                                   : folder.text + "/" + utf8_or_replacement(name);
            TreeEntry entry{is_dir ? 0 : static_cast<std::uint64_t>(st.st_size), is_dir, raw};
            const bool added = tree.entries.try_emplace(text, std::move(entry)).second;
            if (tree.entries.size() > limit) {
                ::closedir(dir);
                return trf("More than {} entries under {}.", "Lebih dari {} entri di {}.", limit,
                           root_text);
            }
            // A folder of another file system (a mount point) is listed but not entered.
            if (added && is_dir && st.st_dev == tree.dev) {
                stack.push_back({std::move(text), std::move(raw)});
            }
        }
        ::closedir(dir);
    }
    return tree;
}

// Reads until the buffer is full or the file ends; -1 on a read error.
long fill(int fd, std::array<char, kDiffChunk>& buf) {
    std::size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

Fd open_regular(const Tree& tree, const std::string& raw) {
    Fd fd(open_beneath(tree.root.get(), tree.dev, raw, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
    return fd;
}

bool same_content(const Tree& left, const std::string& left_raw, const Tree& right,
                  const std::string& right_raw) {
    Fd a = open_regular(left, left_raw);
    Fd b = open_regular(right, right_raw);
    if (a.get() < 0 || b.get() < 0) return false;
    auto buf_a = std::make_unique<std::array<char, kDiffChunk>>();
    auto buf_b = std::make_unique<std::array<char, kDiffChunk>>();
    for (;;) {
        const long na = fill(a.get(), *buf_a);
        const long nb = fill(b.get(), *buf_b);
        if (na < 0 || nb < 0 || na != nb) return false;
        if (std::memcmp(buf_a->data(), buf_b->data(), static_cast<std::size_t>(na)) != 0) {
            return false;
        }
        if (na == 0) return true;
    }
}

// Whether `path` lies inside one of the hidden folders ("name/" prefixes).
bool hidden(const std::set<std::string, std::less<>>& prefixes, std::string_view path) {
    for (std::size_t pos = path.find('/'); pos != std::string_view::npos;
         pos = path.find('/', pos + 1)) {
        if (prefixes.contains(path.substr(0, pos + 1))) return true;
    }
    return false;
}

}  // namespace

std::variant<TreeListing, std::string> walk_tree(const std::string& root, std::size_t limit) {
    auto tree = list_tree(root, limit);
    if (auto* error = std::get_if<std::string>(&tree)) return std::move(*error);
    return std::move(std::get<Tree>(tree).entries);
}

DiffResult compare_folders(const std::string& left_root, const std::string& right_root) {
    auto left_tree = list_tree(left_root);
    if (auto* error = std::get_if<std::string>(&left_tree)) return std::move(*error);
    auto right_tree = list_tree(right_root);
    if (auto* error = std::get_if<std::string>(&right_tree)) return std::move(*error);
    const Tree& left = std::get<Tree>(left_tree);
    const Tree& right = std::get<Tree>(right_tree);

    std::vector<DiffRow> rows;
    std::set<std::string, std::less<>> hidden_prefixes;
    auto l = left.entries.begin();
    auto r = right.entries.begin();
    // Both listings are in byte order: walking them together visits every path once, in order.
    while (l != left.entries.end() || r != right.entries.end()) {
        const bool take_left =
            r == right.entries.end() || (l != left.entries.end() && l->first <= r->first);
        const bool take_right =
            l == left.entries.end() || (r != right.entries.end() && r->first <= l->first);
        const std::string& path = take_left ? l->first : r->first;
        if (!hidden(hidden_prefixes, path)) {
            if (take_left && take_right) {
                const TreeEntry& a = l->second;
                const TreeEntry& b = r->second;
                if (a.is_folder && b.is_folder) {
                    // compared path by path
                } else if (a.is_folder != b.is_folder || a.size != b.size) {
                    rows.push_back({path, DiffKind::Different});
                } else {
                    rows.push_back({path, same_content(left, a.raw, right, b.raw)
                                              ? DiffKind::Identical
                                              : DiffKind::Different});
                }
            } else {
                const TreeEntry& e = take_left ? l->second : r->second;
                if (e.is_folder) hidden_prefixes.insert(path + "/");
                rows.push_back({path, take_left ? DiffKind::OnlyLeft : DiffKind::OnlyRight});
            }
        }
        if (take_left) ++l;
        if (take_right) ++r;
    }
    return rows;
}

void diff_folders(std::string left, std::string right, SharedSlot<DiffResult> slot, GuiHandle gui) {
    DiffResult result = compare_folders(left, right);
    slot->put(std::move(result));
    gui.request_repaint();
}

namespace {

struct KindStyle {
    const char* en;
    const char* id;
    ImU32 colour;
};

KindStyle kind_style(DiffKind kind) {
    switch (kind) {
        case DiffKind::OnlyLeft:
            return {"only left", "hanya kiri", palette::accent};
        case DiffKind::OnlyRight:
            return {"only right", "hanya kanan", palette::green};
        case DiffKind::Different:
            return {"different", "berbeda", palette::orange};
        case DiffKind::Identical:
            break;
    }
    return {"identical", "sama", palette::muted};
}

void folder_row(const char* label, const char* id, std::string& text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(420.0f);
    ImGui::InputText(fmt::format("##{}", id).c_str(), &text);
    ui_probe::item("diff-field-", id);
    ImGui::TableSetColumnIndex(2);
    const bool browse =
        ImGui::Button(fmt::format("{}##browse-{}", tr("Browse…", "Pilih…"), id).c_str());
    ui_probe::item("diff-browse-", id);
    if (browse) {
        FolderOptions options;
        const std::string_view current = trim_ws(text);
        if (!current.empty()) options.start_folder = std::filesystem::path(current);
        if (auto chosen = pick_folder_dialog(options)) text = chosen->string();
    }
}

}  // namespace

void show_diff_paths(DiffState& state) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4.0f, 3.0f});
    if (ImGui::BeginTable("##diff-paths", 3, ImGuiTableFlags_SizingFixedFit)) {
        folder_row(tr("Left", "Kiri"), "left", state.left);
        folder_row(tr("Right", "Kanan"), "right", state.right);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void show_diff_controls(DiffState& state, const GuiHandle& gui) {
    const std::string left(trim_ws(state.left));
    const std::string right(trim_ws(state.right));
    const bool can_compare = !left.empty() && !right.empty() && !state.slot;
    ImGui::BeginDisabled(!can_compare);
    const bool compare =
        ImGui::Button(fmt::format("{}##compare", tr("Compare", "Bandingkan")).c_str());
    ImGui::EndDisabled();
    ui_probe::item("diff-compare");
    if (compare && can_compare) {
        auto slot = std::make_shared<ResultSlot<DiffResult>>();
        state.slot = slot;
        std::thread(diff_folders, left, right, slot, gui).detach();
    }
    if (state.slot) {
        ImGui::SameLine();
        tool_spinner(gui);
    }
    ImGui::SameLine();
    ImGui::Checkbox(
        fmt::format("{}##identical", tr("Show identical files", "Tampilkan berkas yang sama"))
            .c_str(),
        &state.show_identical);
    ui_probe::item("diff-identical");
}

void show_diff_rows(const DiffState& state) {
    if (!state.rows) return;
    ImGui::BeginChild("##diff-scroll", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {7.0f, 1.5f});
    if (ImGui::BeginTable("##diff-rows", 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImFont* ui = gui::ui_font(12.0f);
        ImFont* mono = gui::mono_font(12.0f);
        std::size_t drawn = 0;
        for (const DiffRow& row : *state.rows) {
            if (row.kind == DiffKind::Identical && !state.show_identical) continue;
            if (drawn == kDiffRowsShown) break;
            ++drawn;
            const KindStyle style = kind_style(row.kind);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::PushFont(ui);
            ImGui::PushStyleColor(ImGuiCol_Text, style.colour);
            ImGui::TextUnformatted(tr(style.en, style.id));
            ImGui::PopStyleColor();
            ImGui::PopFont();
            ImGui::TableSetColumnIndex(1);
            ImGui::PushFont(mono);
            ImGui::TextUnformatted(row.path.data(), row.path.data() + row.path.size());
            ImGui::PopFont();
            ui_probe::item("diff-row:", row.path);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void show_diff_window(DiffState& state, const GuiHandle& gui) {
    show_diff_paths(state);
    show_diff_controls(state, gui);
    if (state.error) wrapped_text(palette::red, *state.error);
    if (state.rows) {
        std::size_t counts[4] = {};
        for (const DiffRow& row : *state.rows) ++counts[static_cast<std::size_t>(row.kind) & 3];
        coloured_text(palette::muted,
                      trf("{} only left, {} only right, {} different, {} identical",
                          "{} hanya di kiri, {} hanya di kanan, {} berbeda, {} sama", counts[0],
                          counts[1], counts[2], counts[3]),
                      11.5f);
        ui_probe::item("diff-summary");
        ImGui::Separator();
        show_diff_rows(state);
    }
}

}  // namespace tav
