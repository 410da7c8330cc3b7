// A shell command's round trip through the adb server: our client against the adb
// program and against the Node client @devicefarmer/adbkit, on the same device in the
// same run. Targets: at most 1/5 of the adb program's time, no slower than adbkit.
//   device_adb_bench PORT SERIAL [ITERATIONS]
// bench/device_adb_bench.sh brings up an adb server and the simulated phone and runs it.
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
        std::fprintf(stderr, "usage: device_adb_bench PORT SERIAL [ITERATIONS]\n");
        return 2;
    }
    auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    std::string serial = argv[2];
    int iterations = argc > 3 ? std::atoi(argv[3]) : 50;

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
    const bool met_adb = ours / adb_program <= 0.2, met_adbkit = ours / adbkit <= 1.0;
    std::printf("shell round trip (\"%s\", median of %d)\n", command, iterations);
    std::printf("  ours      %8.3f ms\n  adb       %8.3f ms   ratio ours/adb    %.3f (target <= 0.2: %s)\n", ours * 1e3,
        adb_program * 1e3, ours / adb_program, met_adb ? "met" : "NOT met");
    std::printf("  adbkit    %8.3f ms   ratio ours/adbkit %.3f (target <= 1.0: %s)\n", adbkit * 1e3, ours / adbkit,
        met_adbkit ? "met" : "NOT met");
    return met_adb && met_adbkit ? 0 : 1;
}
