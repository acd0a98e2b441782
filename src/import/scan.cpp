#include "import/scan.hpp"

#include <string>
#include <string_view>

#include "import/candidates.hpp"
#include "import/mobaxterm.hpp"
#include "import/putty.hpp"
#include "import/ssh_config.hpp"
#include "platform/dirs.hpp"

namespace tav {

namespace {

using SourceScan = ImportResult (*)(std::string_view home);

ImportResult putty_source(std::string_view) {
    return import_user_putty();
}

// MobaXterm's registry bookmarks have no counterpart here: its settings live only in
// MobaXterm.ini, looked for in the Documents and configuration folders.
constexpr SourceScan kSources[] = {
    import_user_ssh_config,
    putty_source,
    import_user_mobaxterm,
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
