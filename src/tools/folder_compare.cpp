// The folder comparison: the tree listings, the pairing of their paths and the byte comparison
// of files of equal size.
#include "tools/folder_compare.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "tools/runner.hpp"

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

// The two chunk buffers of a comparison, made once and used for every pair of files.
struct Buffers {
    std::unique_ptr<char[]> left{new char[kDiffChunk]};
    std::unique_ptr<char[]> right{new char[kDiffChunk]};
};

// Reads until the buffer of kDiffChunk bytes is full or the file ends; -1 on a read error.
long fill(int fd, char* buf) {
    std::size_t got = 0;
    while (got < kDiffChunk) {
        const ssize_t n = ::read(fd, buf + got, kDiffChunk - got);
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
                  const std::string& right_raw, Buffers& buf) {
    Fd a = open_regular(left, left_raw);
    Fd b = open_regular(right, right_raw);
    if (a.get() < 0 || b.get() < 0) return false;
    for (;;) {
        const long na = fill(a.get(), buf.left.get());
        const long nb = fill(b.get(), buf.right.get());
        if (na < 0 || nb < 0 || na != nb) return false;
        if (std::memcmp(buf.left.get(), buf.right.get(), static_cast<std::size_t>(na)) != 0) {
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
    Buffers buffers;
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
                    rows.push_back({path, same_content(left, a.raw, right, b.raw, buffers)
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

}  // namespace tav
