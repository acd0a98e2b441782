// The folder comparison on two trees of many small files, a few of them changed, against GNU
// diff's "diff -rq" on the same trees in the same run. Both list both trees and read every pair
// of files of equal size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "tools/folder_compare.hpp"

namespace {

using namespace tav;
namespace fs = std::filesystem;

// Two equal trees of `files` files of 4 KiB in folders of 100, where every 100th file differs in
// its last byte on the right.
struct Trees {
    test::TempDir dir;
    explicit Trees(std::int64_t files) {
        const std::string body(4096, 'x');
        for (std::int64_t i = 0; i < files; ++i) {
            const std::string rel = fmt::format("d{}/f{}.txt", i / 100, i);
            for (const char* side : {"left", "right"}) {
                const fs::path p = dir.path() / side / rel;
                fs::create_directories(p.parent_path());
                std::string bytes = body;
                if (i % 100 == 0 && std::string_view(side) == "right") bytes.back() = 'y';
                test::write_text(p, bytes);
            }
        }
    }
    std::string left() const { return (dir.path() / "left").string(); }
    std::string right() const { return (dir.path() / "right").string(); }
};

void BM_CompareFolders(benchmark::State& state) {
    Trees trees(state.range(0));
    std::size_t rows = 0;
    for (auto _ : state) {
        auto result = compare_folders(trees.left(), trees.right());
        if (auto* r = std::get_if<std::vector<DiffRow>>(&result)) rows = r->size();
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CompareFolders)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DiffRq(benchmark::State& state) {
    Trees trees(state.range(0));
    for (auto _ : state) {
        auto done = run_process({"diff", "-rq", trees.left(), trees.right()});
        if (!done || done->exit_code > 1) state.SkipWithError("diff failed");
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DiffRq)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
