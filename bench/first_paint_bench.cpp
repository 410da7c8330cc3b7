// bench_first_paint: how long the window takes to show its first picture, from the start
// of the process to the first drawing into its window on the X server (the DAMAGE
// extension tells), for Tolvane and for a minimal Qt 5 window (bench/first_paint_minimal
// .cpp) in the same run, taking turns. Tolvane starts in a folder with config/ and img/
// from assets/, its product site a stand-in (tools/sitesim) that answers, then one that
// accepts the connection and never answers. Processor time is the process's own up to the
// first paint (all its threads). Target: Tolvane's first paint at most the minimal
// window's plus 30 ms, in wall-clock and in processor time, with the site answering and
// with it hanging. Run under an X server: scripts/bench first_paint runs it in xvfb-run.
//   bench_first_paint [ROUNDS]
#include "bench_report.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Paint {
    double wall_ms;
    double processor_ms;
};

// The processor time of all threads of `pid` so far, in ms (the scheduler's own count).
double processor_ms(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (stat >> ns)
            total += static_cast<double>(ns) / 1e6;
    }
    return total;
}

pid_t start(const std::vector<std::string>& arguments, const std::string& folder, const std::string& site)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        _exit(127);
    if (!site.empty())
        setenv("TOLVANE_SITE_URL", site.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

class Screen {
public:
    Screen()
        : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "bench_first_paint: no X server (run it in xvfb-run)\n");
            std::exit(2);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) {
            std::fprintf(stderr, "bench_first_paint: the X server has no DAMAGE extension\n");
            std::exit(2);
        }
        damage_event_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~Screen() { xcb_disconnect(connection_); }

    // Starts the program and waits for the first drawing into a window it creates.
    std::optional<Paint> first_paint(
        const std::vector<std::string>& arguments, const std::string& folder, const std::string& site)
    {
        drain();
        const auto begin = Clock::now();
        const pid_t pid = start(arguments, folder, site);
        std::optional<Paint> paint;
        const auto deadline = begin + std::chrono::seconds(20);
        while (!paint && Clock::now() < deadline) {
            pollfd ready { xcb_get_file_descriptor(connection_), POLLIN, 0 };
            poll(&ready, 1, 100);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    // Watched from its creation, before it is mapped and drawn into (an
                    // input-only window refuses, which is harmless).
                    const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    xcb_damage_create(
                        connection_, xcb_generate_id(connection_), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(connection_);
                } else if (type == damage_event_ && !paint) {
                    paint = Paint { std::chrono::duration<double, std::milli>(Clock::now() - begin).count(),
                        processor_ms(pid) };
                }
                free(event);
            }
            if (xcb_connection_has_error(connection_))
                break;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return paint;
    }

private:
    // Lets the last program's windows go, and forgets what they did.
    void drain()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        xcb_aux_sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            free(event);
    }
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    uint8_t damage_event_ = 0;
};

// The stand-in site, answering: its address.
std::string start_site(pid_t& pid)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    pid = fork();
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        execl(TOLVANE_SITESIM, TOLVANE_SITESIM, "--port", "0", "--version", "1.1.0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string line;
    char c;
    while (read(pipe_ends[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(pipe_ends[0]);
    const std::string prefix = "sitesim: ";
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

// A site that takes the connection and never answers: its address. The socket stays open
// for the life of the benchmark.
std::string hanging_site()
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(server, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(server, 128) != 0
        || getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    Screen screen;
    pid_t site_pid = 0;
    const std::string answering = start_site(site_pid);
    const std::string hanging = hanging_site();
    if (answering.empty() || hanging.empty()) {
        std::fprintf(stderr, "bench_first_paint: the stand-in sites did not start\n");
        return 2;
    }
    // Tolvane's folder, as the program is shipped: config/ and img/ beside it.
    char folder_template[] = "/tmp/tolvane-first-paint-XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    for (const char* part : { "config", "img" })
        std::filesystem::copy(
            std::string(TOLVANE_ASSETS) + "/" + part, folder + "/" + part, std::filesystem::copy_options::recursive);

    struct Variant {
        const char* label;
        std::vector<std::string> arguments;
        std::string folder;
        std::string site;
        std::vector<double> wall;
        std::vector<double> processor;
    };
    Variant variants[] = {
        { "minimal Qt 5 window", { TOLVANE_MINIMAL_WINDOW }, "", "", {}, {} },
        { "minimal, started like Tolvane", { TOLVANE_MINIMAL_WINDOW, "--like-tolvane" }, "", "", {}, {} },
        { "Tolvane, site answering", { TOLVANE_PROGRAM }, folder, answering, {}, {} },
        { "Tolvane, site hanging", { TOLVANE_PROGRAM }, folder, hanging, {}, {} },
    };
    const std::size_t count = std::size(variants);
    bool met = true;
    for (int round = 0; round < rounds + 1; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            // Each round in another order, so that no variant always follows the same one.
            Variant& variant = variants[(i + static_cast<std::size_t>(round)) % count];
            const auto paint = screen.first_paint(variant.arguments, variant.folder, variant.site);
            if (!paint) {
                std::printf("  %s: no window was drawn within 20 s\n", variant.label);
                met = false;
                continue;
            }
            if (round == 0)
                continue; // the first round warms the disk cache and the fonts
            variant.wall.push_back(paint->wall_ms);
            variant.processor.push_back(paint->processor_ms);
        }
    }
    kill(site_pid, SIGTERM);
    waitpid(site_pid, nullptr, 0);
    std::filesystem::remove_all(folder);

    std::printf("first paint of the window, process start to the first drawing (median of %d)\n", rounds);
    for (const Variant& variant : variants)
        std::printf("  %-32s %7.1f ms wall-clock   %7.1f ms processor\n", variant.label, median(variant.wall),
            median(variant.processor));
    const Variant& minimal = variants[0];
    for (std::size_t i = 2; i < count; ++i) {
        const Variant& program = variants[i];
        using tolvane::bench::target;
        met = target(median(program.wall) <= median(minimal.wall) + 30,
                  "%s, wall-clock: at most the minimal window's + 30 ms", program.label)
            && met;
        met = target(median(program.processor) <= median(minimal.processor) + 30,
                  "%s, processor: at most the minimal window's + 30 ms", program.label)
            && met;
    }
    return met ? 0 : 1;
}
