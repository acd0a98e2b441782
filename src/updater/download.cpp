// The installer download: its published checksum first, then the file itself streamed through
// SHA-256 into "<name>.part", renamed to its name only when the digest matches.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.hpp"
#include "platform/dirs.hpp"
#include "updater/http.hpp"
#include "updater/installer_registry.hpp"
#include "updater/updater.hpp"

namespace tav {

namespace {

std::string os_error(const std::filesystem::path& path, int err) {
    return path.string() + ": " + std::strerror(err);
}

// The file name an installer address gives: the part after its last "/"; made safe for the
// folder, and a fixed name when the address ends in "/".
std::string installer_file_name(const std::string& url) {
    std::string name = url.substr(url.rfind('/') + 1);
    if (const auto cut = name.find_first_of("?#"); cut != std::string::npos) name.resize(cut);
    if (name.empty()) return "tavorine-installer";
    return safe_file_name(name);
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(os_error(path, errno));
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::array<char, 65536> buf;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(os_error(path, err));
        }
        EVP_DigestUpdate(ctx.get(), buf.data(), std::size_t(n));
    }
    ::close(fd);
    std::array<unsigned char, 32> digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
    return hex_lower(digest);
}

Result<std::filesystem::path> download_installer(HttpClient& client, const std::string& url,
                                                 const std::filesystem::path& folder_given) {
    // 1–2. The published checksum.
    auto sums = client.get_text(url + ".sha256");
    if (!sums) {
        Error e = std::move(sums.error().error);
        if (!sums.error().reading)
            e.context(tr("fetching the installer checksum", "mengambil checksum pemasang"));
        return fail(std::move(e));
    }
    const auto expected = checksum_token(*sums);
    if (!expected) return fail(tr("invalid installer checksum", "checksum pemasang tidak valid"));

    // 3. The folder: the private temporary folder unless the caller names one.
    std::filesystem::path folder = folder_given;
    if (folder.empty()) {
        auto dir = private_temp_dir();
        if (!dir) return fail(std::move(dir.error()));
        folder = *dir;
    }
    const std::string name = installer_file_name(url);
    auto final_path = temp_file_path(folder, name, OnCollision::Replace);
    if (!final_path) return fail(std::move(final_path.error()));
    auto part_path = temp_file_path(folder, name + ".part", OnCollision::Replace);
    if (!part_path) return fail(std::move(part_path.error()));

    // 4–6. The installer, hashed as it arrives; the file is made once the answer is good.
    int fd = -1;
    bool answered = false;
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    auto got = client.get(
        url,
        [&]() -> Result<void> {
            answered = true;
            fd = ::open(part_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        0700);
            if (fd < 0) return fail(os_error(*part_path, errno));
            ::fchmod(fd, 0700);
            return {};
        },
        [&](std::span<const char> piece) -> Result<void> {
            EVP_DigestUpdate(ctx.get(), piece.data(), piece.size());
            std::size_t done = 0;
            while (done < piece.size()) {
                const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return fail(os_error(*part_path, errno));
                }
                done += std::size_t(n);
            }
            return {};
        });
    if (fd >= 0 && ::close(fd) != 0 && got) return fail(os_error(*part_path, errno));
    if (!got) {
        Error e = std::move(got.error().error);
        if (!answered) e.context(tr("downloading the installer", "mengunduh pemasang"));
        return fail(std::move(e));  // a cut-off download stays as the ".part" file
    }

    // 7. The digest decides.
    std::array<unsigned char, 32> digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
    const std::string actual = hex_lower(digest);
    if (actual != *expected) {
        std::error_code ec;
        std::filesystem::remove(*part_path, ec);
        return fail(tr("installer checksum mismatch — download discarded",
                       "checksum pemasang tidak cocok — unduhan dibuang"));
    }

    // 8. Its own name.
    if (::rename(part_path->c_str(), final_path->c_str()) != 0)
        return fail(os_error(*final_path, errno));
    remember_verified_installer(*final_path, actual);
    return *final_path;
}

}  // namespace tav
