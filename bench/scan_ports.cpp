// A scan of every TCP port of 127.0.0.1 (1-65535): our scan engine on the program's runtime
// against nmap's connect scan (`nmap -sT -p- 127.0.0.1`) in the same run. Three listeners of
// the benchmark's own must show up in both. The ratio of the times (ours / nmap) is printed
// after the table.
//
// nmap is only the reference of this benchmark (scripts/setup.sh installs it); without it the
// nmap case is skipped and no ratio is printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "app/runtime.hpp"
#include "ratio.hpp"
#include "support/sshd_fixture.hpp"
#include "tools/scan.hpp"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// Listeners that both scanners must find.
struct Listeners {
    asio::io_context ctx;
    std::vector<asio::ip::tcp::acceptor> list;
    Listeners() {
        for (int i = 0; i < 3; ++i)
            list.emplace_back(ctx, asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0});
    }
    bool all_in(const std::vector<std::uint16_t>& open) const {
        for (const auto& a : list) {
            const auto p = a.local_endpoint().port();
            if (std::find(open.begin(), open.end(), p) == open.end()) return false;
        }
        return true;
    }
};

void BM_Ours(benchmark::State& state) {
    Listeners listeners;
    Runtime runtime(default_runtime_threads());
    const auto ports = parse_port_list("1-65535").value();
    const ScanTarget target{ScanTarget::Addresses{{asio::ip::make_address_v4("127.0.0.1")}}};
    std::size_t open = 0;
    for (auto _ : state) {
        auto progress = start_scan(runtime.io(), {}, target, ports, port_probe_timeout);
        while (!progress->finished.load()) std::this_thread::sleep_for(1ms);
        auto results = progress->results_copy();
        const auto found = results[asio::ip::make_address("127.0.0.1")];
        if (!listeners.all_in(found)) state.SkipWithError("a listener was not found");
        open = found.size();
    }
    state.counters["open"] = static_cast<double>(open);
    runtime.shutdown();
}

// The open ports in nmap's normal output ("12345/tcp open  unknown").
std::vector<std::uint16_t> nmap_open_ports(const std::string& output) {
    std::vector<std::uint16_t> out;
    std::size_t pos = 0;
    while (pos < output.size()) {
        const std::size_t end = output.find('\n', pos);
        const std::string line = output.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? output.size() : end + 1;
        const auto slash = line.find("/tcp");
        if (slash == std::string::npos || line.find(" open") == std::string::npos) continue;
        try {
            out.push_back(static_cast<std::uint16_t>(std::stoul(line.substr(0, slash))));
        } catch (const std::exception&) {
        }
    }
    return out;
}

void BM_Nmap(benchmark::State& state) {
    if (run_process({"nmap", "--version"}).exit_code != 0) {
        state.SkipWithError("nmap is missing (only this benchmark needs it; scripts/setup.sh)");
        return;
    }
    Listeners listeners;
    std::size_t open = 0;
    for (auto _ : state) {
        auto r = run_process({"nmap", "-sT", "-p-", "127.0.0.1"});
        if (r.exit_code != 0) {
            state.SkipWithError(("nmap failed: " + r.output).c_str());
            break;
        }
        const auto found = nmap_open_ports(r.output);
        if (!listeners.all_in(found)) state.SkipWithError("nmap did not find a listener");
        open = found.size();
    }
    state.counters["open"] = static_cast<double>(open);
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Nmap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// After the table: ours / nmap.
void print_ratio(const bench::RunTable& runs) {
    auto ours = runs.find("BM_Ours/iterations:5/real_time");
    auto theirs = runs.find("BM_Nmap/iterations:5/real_time");
    if (ours == runs.end() || theirs == runs.end() || theirs->second.real_time <= 0) return;
    std::printf("ports 1-65535 of 127.0.0.1: ours %.0f ms, nmap -sT %.0f ms, ratio %.2f\n",
                ours->second.real_time, theirs->second.real_time,
                ours->second.real_time / theirs->second.real_time);
}

}  // namespace
}  // namespace tav::test

int main(int argc, char** argv) {
    return tav::bench::run_with_summary(argc, argv, tav::test::print_ratio);
}
