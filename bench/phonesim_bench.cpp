// How much of a hierarchy read through the real adb server is the simulated phone's own
// work. The peer is the whole round trip (adb host protocol -> adb server -> phonesim's
// transport -> phonesim's handling -> back) of each read; phonesim's share is the time its
// transport measured for that same read, from the request in to the answer out. The share
// must stay below 10 %, for an unchanged screen and for the first read after a change, or
// phonesim would be what makes the device layer look slow.
//
// Served over the wire, the phone draws a changed screen when it changes, on a thread of
// its own (the tree, and the text of it that was read last), as a phone does; a read that
// comes while that is under way waits for it, and the wait counts as phonesim's time. What
// the drawing itself costs is printed apart, measured in-process.
//
// Usage: bench_phonesim [iterations]   (needs Debian's adb; the page-source part needs the
// automation server's APKs from scripts/install-deps)
#include "adb_transport.h"
#include "device.h"
#include "look.h"
#include "phone.h"
#include "uia2_server.h"

#include "platform/clock.h"
#include "raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace phonesim;
using Clock = std::chrono::steady_clock;

namespace {

// The adb server's host protocol: one socket switched to the device, then one service.
class HostStream {
public:
    HostStream(int server_port, const std::string& serial, const std::string& service)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(server_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("adb server not reachable");
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        request("host:transport:" + serial);
        request(service);
    }
    ~HostStream() { ::close(fd_); }
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    std::string read_some()
    {
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string {};
    }
    std::string read_all()
    {
        std::string out, part;
        while (!(part = read_some()).empty())
            out += part;
        return out;
    }

private:
    void request(const std::string& text)
    {
        char len[5];
        std::snprintf(len, sizeof len, "%04x", static_cast<unsigned>(text.size()));
        send(std::string(len) + text);
        std::string status;
        while (status.size() < 4) {
            const std::string part = read_status(4 - status.size());
            if (part.empty())
                throw std::runtime_error("adb server closed on " + text);
            status += part;
        }
        if (status != "OKAY")
            throw std::runtime_error("adb server refused " + text + ": " + status);
    }
    std::string read_status(std::size_t n)
    {
        char buf[4];
        const ssize_t got = ::recv(fd_, buf, n, 0);
        return got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : std::string {};
    }
    int fd_ = -1;
};

// Reads one HTTP response (Content-Length framed) from a keep-alive stream.
std::string read_http(HostStream& s, std::string& carry)
{
    for (;;) {
        const std::size_t head = carry.find("\r\n\r\n");
        if (head != std::string::npos) {
            const std::size_t cl = carry.find("Content-Length: ");
            const std::size_t len = std::stoul(carry.substr(cl + 16));
            if (carry.size() >= head + 4 + len) {
                std::string body = carry.substr(head + 4, len);
                carry.erase(0, head + 4 + len);
                return body;
            }
        }
        const std::string part = s.read_some();
        if (part.empty())
            throw std::runtime_error("automation server closed the stream");
        carry += part;
    }
}

std::string http_request(const std::string& method, const std::string& path, const std::string& body)
{
    return method + " " + path
        + " HTTP/1.1\r\nHost: 127.0.0.1:6790\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Round trip and phonesim's own time of one kind of read. Each read is timed alone:
// `prepare(i)` (a change of the screen, or nothing) runs before its clock starts.
// Phonesim's part is what its transport measured for that very read.
struct Figures {
    std::vector<double> round_trip_ms;
    std::vector<double> own_ms;
    std::size_t bytes = 0;
};

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

template <typename Prepare, typename Read>
Figures measure(int n, const AdbTransport& transport, Prepare&& prepare, Read&& read)
{
    Figures f;
    for (int i = 0; i < n; ++i) {
        prepare(i);
        const ServiceTime before = transport.service_time();
        const auto start = Clock::now();
        f.bytes = read(i);
        const auto end = Clock::now();
        // The transport counts a request before its answer's last bytes go out.
        const ServiceTime after = transport.service_time();
        if (after.requests != before.requests + 1)
            throw std::runtime_error("one read made " + std::to_string(after.requests - before.requests) + " requests");
        f.round_trip_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        f.own_ms.push_back(std::chrono::duration<double, std::milli>(after.busy - before.busy).count());
    }
    return f;
}

std::string read_apk(const std::string& name)
{
    const char* dir = std::getenv("TOLVANE_APK_DIR");
    const char* home = std::getenv("HOME");
    const std::string base = dir ? dir : std::string(home ? home : "") + "/.cache/tolvane/apks";
    std::ifstream in(base + "/8.1.2/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The share is held to 10 %, for reads of an unchanged screen (the device layer polling
// while it waits) and for the first read after a change alike. It is judged on medians: a
// read during which another process had the CPU makes the mean of either side a measure
// of that process. Means are shown beside them.
void report(const char* what, const Figures& f, bool& ok)
{
    const double rt = median(f.round_trip_ms), own = median(f.own_ms);
    const double share = own / rt;
    std::printf("%-42s %6zu B  round trip %6.3f ms (mean %6.3f)  phonesim %6.3f ms (mean %6.3f)  share %5.1f %% "
                "(of means %5.1f %%)  %s\n",
        what, f.bytes, rt, mean(f.round_trip_ms), own, mean(f.own_ms), share * 100,
        mean(f.own_ms) / mean(f.round_trip_ms) * 100, share < 0.10 ? "ok" : "TOO SLOW");
    ok = ok && share < 0.10;
}

// A real change of the chat list: a new message moves a chat to the top with a badge and
// a new preview. The read that follows must show it, or it was not the first read of a new
// screen.
struct ScreenChanger {
    Phone& phone;
    std::string expected;
    void operator()(int i)
    {
        expected = "第" + std::to_string(i) + "条：价格表收到了吗？";
        phone.add_message("客户" + std::to_string(i % 12), expected);
    }
    std::size_t check(const std::string& read) const
    {
        if (expected.empty() || read.find(expected) == std::string::npos)
            throw std::runtime_error("the read after a change does not show it: " + expected);
        return read.size();
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    tolvane::SystemClock clock;
    PhoneOptions options;
    options.app_start_seconds = 0;
    Phone phone(clock, options);
    Device device(phone);
    AdbTransport transport(device, [](const std::string& l) { std::cerr << "phonesim: " << l << "\n"; });
    const int device_port = transport.start(0);
    const std::string serial = "127.0.0.1:" + std::to_string(device_port);
    const int server_port = tolvane::test::free_port();
    ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(server_port).c_str(), 1);
    if (std::system(("adb start-server >/dev/null 2>&1 && adb connect " + serial + " >/dev/null").c_str()) != 0) {
        std::cerr << "bench_phonesim: Debian's adb is needed\n";
        return 1;
    }
    phone.start_app(wechat_package);
    for (int i = 0; i < 12; ++i)
        phone.add_message("客户" + std::to_string(i), "你好，请问价格是多少？");

    bool ok = true;
    const auto nothing = [](int) {};
    ScreenChanger change { phone, {} };
    const auto dump = [&] {
        HostStream s(server_port, serial, "exec:uiautomator dump /dev/tty");
        return s.read_all();
    };
    dump(); // the first read of this screen
    const Figures dump_same = measure(n, transport, nothing, [&](int) { return dump().size(); });
    const Figures dump_changed = measure(n, transport, change, [&](int) { return change.check(dump()); });
    std::printf("hierarchy read of the chat list, %d reads each, medians; peer: the same read through adb server %d\n",
        n, server_port);
    report("exec:uiautomator dump /dev/tty", dump_same, ok);
    report("  first read after a change of the screen", dump_changed, ok);

    const std::string server = read_apk("appium-uiautomator2-server-v8.1.2.apk");
    const std::string test_apk = read_apk("appium-uiautomator2-server-debug-androidTest.apk");
    if (server.empty() || test_apk.empty()) {
        std::printf(
            "%-42s skipped: the automation server's APKs are missing (scripts/install-deps)\n", "tcp:6790 page source");
    } else {
        device.install(server);
        device.install(test_apk);
        device.run("am instrument -e disableAnalytics true "
                   "io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner");
        while (!device.server_listening())
            clock.sleep_for(std::chrono::milliseconds(50));
        HostStream s(server_port, serial, "tcp:6790");
        std::string carry;
        s.send(http_request("POST", "/session", "{\"capabilities\":{}}"));
        const std::string created = read_http(s, carry);
        const std::string sid = created.substr(created.find("\"sessionId\":\"") + 13, 29);
        const std::string source_path = "/session/" + sid + "/source";
        const auto source = [&] {
            s.send(http_request("GET", source_path, ""));
            return read_http(s, carry);
        };
        source();
        const Figures src_same = measure(n, transport, nothing, [&](int) { return source().size(); });
        const Figures src_changed = measure(n, transport, change, [&](int) { return change.check(source()); });
        report("tcp:6790 GET /session/:id/source", src_same, ok);
        report("  first read after a change of the screen", src_changed, ok);
    }
    {
        // The drawing of a changed screen on its own, as drawing ahead does it.
        std::vector<double> dump_us, source_us;
        for (int i = 0; i < n; ++i) {
            for (auto* times : { &dump_us, &source_us }) {
                change(i);
                const auto start = Clock::now();
                const std::shared_ptr<const UiNode> root = phone.window();
                const Look look(root, phone.options().width, phone.options().height);
                change.check(times == &dump_us ? *look.dump() : *look.source_json());
                times->push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        }
        std::printf("drawing a changed screen in-process (tree and text, made ahead of the read): dump %.1f us, "
                    "page source %.1f us (medians)\n",
            median(dump_us), median(source_us));
    }
    std::system("adb kill-server >/dev/null 2>&1");
    transport.stop();
    return ok ? 0 : 1;
}
