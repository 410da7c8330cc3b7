// A shell command's round trip through the adb server: our client against the adb
// program and against the Node client @devicefarmer/adbkit, on the same device in the
// same run. Targets: at most 1/5 of the adb program's time, no slower than adbkit.
//   device_adb_bench PORT SERIAL [ITERATIONS [LABEL]]   (LABEL names the device in the targets)
// bench/device_adb_bench.sh brings up an adb server and the simulated phone and runs it.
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
    double ours = time_median(iterations, [&] {
        if (client.shell(serial, command).output.find("tolvane") == std::string::npos)
            std::abort();
    });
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
    std::printf("  ours      %8.3f ms\n", ours * 1e3);
    std::printf("  adb       %8.3f ms   ratio ours/adb    %.3f\n", adb_program * 1e3, ours / adb_program);
    std::printf("  adbkit    %8.3f ms   ratio ours/adbkit %.3f\n", adbkit * 1e3, ours / adbkit);
    using tolvane::bench::target;
    const bool met_adb = target(
        ours / adb_program <= 0.2, "shell round trip, %s, vs the adb program: ratio at most 0.2", label.c_str());
    const bool met_adbkit
        = target(ours / adbkit <= 1.0, "shell round trip, %s, vs adbkit: ratio at most 1.0", label.c_str());
    return met_adb && met_adbkit ? 0 : 1;
}
