// Reading ~/.ssh/config: a file of many Host blocks, as quick connect reads it at every Enter
// and the import scan reads it once. The cost should grow with the number of blocks, not with
// its square.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "import/ssh_config.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tav;

// `blocks` host blocks with their own options, ten wildcard blocks spread among them (every
// alias is tried against each of those, as OpenSSH does) and a catch-all block at the end.
std::string config_text(std::int64_t blocks) {
    std::string text = "ServerAliveInterval 30\n";
    for (std::int64_t i = 0; i < blocks; ++i) {
        text += fmt::format(
            "Host host{} alias{}\n  HostName 10.{}.{}.{}\n  User deploy\n"
            "  Port {}\n  LocalForward {} db:5432\n",
            i, i, (i >> 16) & 255, (i >> 8) & 255, i & 255, 2000 + i % 1000, 10000 + i % 50000);
        if (i % (blocks / 10 + 1) == 0)
            text += fmt::format("Host *.zone{} !bastion\n  User ops\n", i);
    }
    text += "Host *\n  IdentityFile ~/.ssh/%h_%r\n  ProxyJump gw\n";
    return text;
}

void BM_ImportSshConfig(benchmark::State& state) {
    const std::string text = config_text(state.range(0));
    for (auto _ : state) {
        auto result = import_ssh_config(text, "/home/alice", std::nullopt);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ImportSshConfig)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Quick connect: the user's file read from disk and one alias near its end resolved.
void BM_ResolveSshAlias(benchmark::State& state) {
    test::TempDir home;
    test::ScopedEnv home_env("HOME", home.path().c_str());
    std::filesystem::create_directories(home / ".ssh");
    test::write_text(home / ".ssh" / "config", config_text(state.range(0)));
    const std::string alias = fmt::format("HOST{}", state.range(0) - 1);
    for (auto _ : state) {
        auto session = resolve_ssh_alias(alias);
        if (!session) state.SkipWithError("alias not found");
        benchmark::DoNotOptimize(session);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResolveSshAlias)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
