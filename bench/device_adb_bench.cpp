// A shell command's round trip through the adb server: our client against a raw client of
// the host protocol (bench/adb_raw_client.h, the least any client can cost), the two taking
// turns on the same device and server in the same run; the adb program and the Node client
// @devicefarmer/adbkit are shown beside them. The adb server's own work is most of a round
// trip, so the target is to stay within 1.2 times the raw client's time.
//   device_adb_bench PORT SERIAL [ITERATIONS [LABEL]]   (LABEL names the device in the targets)
// bench/device_adb_bench.sh brings up an adb server and the simulated phone and runs it.
#include "adb_raw_client.h"
#include "bench_report.h"
#include "device/adb/adb_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

const char* command = "echo tolvane";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double time_median(int iterations, F run)
{
    std::vector<double> times;
    run(); // warm up
    for (int i = 0; i < iterations; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

std::string read_command(const std::string& line)
{
    std::string output;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: device_adb_bench PORT SERIAL [ITERATIONS [LABEL]]\n");
        return 2;
    }
    auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    std::string serial = argv[2];
    int iterations = argc > 3 ? std::atoi(argv[3]) : 50;
    const std::string label = argc > 4 ? argv[4] : serial;

    adb::AdbClient client(port);
    tolvane::bench::RawAdbClient raw(port, serial);
    // Taking turns, so that both see the same load on a busy machine.
    std::vector<double> ours_times;
    std::vector<double> raw_times;
    const auto timed = [](std::vector<double>& times, auto run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    client.shell(serial, command); // warm up
    raw.shell(command);
    for (int i = 0; i < 2 * iterations; ++i) {
        const bool ours_turn = i % 2 == 0;
        timed(ours_turn ? ours_times : raw_times, [&] {
            const std::string output = ours_turn ? client.shell(serial, command).output : raw.shell(command);
            if (output.find("tolvane") == std::string::npos)
                std::abort();
        });
    }
    const double ours = median(ours_times);
    const double raw_client = median(raw_times);
    std::string adb_line = "adb -P " + std::to_string(port) + " -s " + serial + " shell " + command;
    double adb_program = time_median(iterations, [&] {
        if (read_command(adb_line).find("tolvane") == std::string::npos)
            std::abort();
    });
    std::string node_line = "node " TOLVANE_BENCH_DIR "/device_adb_adbkit.js " + std::to_string(port) + " " + serial
        + " " + std::to_string(iterations) + " '" + command + "'";
    double adbkit = std::atof(read_command(node_line).c_str());
    if (adbkit <= 0) {
        std::fprintf(stderr, "adbkit did not answer (run scripts/install-deps.d/device.sh)\n");
        return 1;
    }
    std::printf("shell round trip (\"%s\", median of %d), %s\n", command, iterations, label.c_str());
    std::printf("  ours        %8.3f ms\n", ours * 1e3);
    std::printf("  raw client  %8.3f ms   ratio ours/raw    %.3f\n", raw_client * 1e3, ours / raw_client);
    std::printf("  adb         %8.3f ms   ratio ours/adb    %.3f\n", adb_program * 1e3, ours / adb_program);
    std::printf("  adbkit      %8.3f ms   ratio ours/adbkit %.3f\n", adbkit * 1e3, ours / adbkit);
    const bool met = tolvane::bench::target(ours / raw_client <= 1.2,
        "shell round trip, %s, vs a raw client through the same adb server: ratio at most 1.2", label.c_str());
    return met ? 0 : 1;
}
