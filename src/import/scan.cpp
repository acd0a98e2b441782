#include "import/scan.hpp"

#include <string>
#include <string_view>

#include "import/candidates.hpp"
#include "import/ssh_config.hpp"
#include "platform/dirs.hpp"

namespace tav {

namespace {

using SourceScan = ImportResult (*)(std::string_view home);

constexpr SourceScan kSources[] = {
    import_user_ssh_config,
};

}  // namespace

ImportResult scan_import_sources(const std::vector<Session>& saved) {
    const std::string home = home_dir();
    ImportResult result;
    for (SourceScan source : kSources) append_import_result(result, source(home));
    mark_already_saved(result.candidates, saved);
    return result;
}

}  // namespace tav
