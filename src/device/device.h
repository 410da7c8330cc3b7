#pragma once
// The device handle: every operation that the automation performs on the device's screen.
//
// Waiting. The operations marked "waits" look at the screen, and when nothing matches
// they look again every poll interval until the implicit wait (0 s on a new handle) has
// run out; they act as soon as a match shows and throw ElementNotFound, with a Chinese
// message that names the selector or query, when none has shown by then. All time goes
// through the Clock given at construction.
//
// Looks. A look reads the screen's element tree once. A look serves several queries only
// until the next action on the device (tap, swipe, typing, a key, starting an app) and
// never longer than a fraction of a second, so "now" stays true; the handle holds at most
// one parsed tree. A look that fails (the reading timed out, the tree came back cut off)
// is retried inside a wait and never taken for a screen without the element.
//
// Failures. Every operation throws DeviceError when the device can no longer be reached.
// Matches follow document order (the order of the element tree).
//
// Threads: one thread at a time (the run's task thread).
#include "device/device_backend.h"
#include "device/element.h"
#include "device/selector.h"
#include "device/ui_tree.h"
#include "formats/record_text.h"
#include "platform/clock.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct DeviceOptions {
    // Pause between two looks of a wait.
    double poll_interval_seconds = 0.5;
    // How long one look may serve further queries when no action came between.
    double look_lifetime_seconds = 0.25;
    // Attempts of one look for the operations that answer at once.
    int look_attempts = 3;
};

class Device {
public:
    Device(std::unique_ptr<DeviceBackend> backend, Clock& clock, DeviceOptions options = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Names and values the device reports about itself (model, Android version, SDK
    // level, screen, backend), for the log.
    Record device_info();
    ScreenSize screen_size();
    void set_implicit_wait(double seconds);
    double implicit_wait() const { return implicit_wait_; }

    // True when at least one element matches now. Never waits.
    bool is_present(const Selector& selector);
    // The properties of the first match now (clickable among them). Never waits; throws
    // ElementNotFound when nothing matches.
    ElementInfo element_info(const Selector& selector);
    // Taps the first match. Waits.
    void tap(const Selector& selector);
    void tap(const XPath& query);
    // The number of matches now, 0 when none. Never waits.
    int count(const Selector& selector);
    // Taps the match at index (from 0, in count's order). Waits for that match.
    void tap_nth(const Selector& selector, int index);
    // Returns as soon as nothing matches, or when the implicit wait has run out with the
    // element still there. Never throws ElementNotFound.
    void wait_absent(const Selector& selector);
    // The elements that match now, in tree order; empty when none. Never waits.
    std::vector<Element> find_all(const XPath& query);
    // The elements that match the selector now, in tree order (for diagnostics).
    std::vector<Element> find_all(const Selector& selector);
    // The first match. Waits.
    Element find_one(const XPath& query);
    // Taps the first match (an input field; waits for it) and makes it hold exactly the
    // text: Chinese, emoji, quotes and newlines included.
    void set_text(const XPath& query, const std::string& text);
    // One drag from (x1, y1) to (x2, y2) in pixels over the seconds; fractions are rounded
    // to the nearest pixel.
    void swipe(double x1, double y1, double x2, double y2, double seconds);
    // Clears the focused input field, then enters the text exactly as given.
    void type_text(const std::string& text);
    // The package of the app in front; nothing when none is known.
    std::optional<std::string> current_package();
    // Starts the app or brings it to the front; does not wait for it.
    void start_app(const std::string& package);
    void press_home();
    void press_back();

    // The current element tree as XML (elements named by class), from a fresh look.
    std::string dump();
    // The backend in use ("UiAutomator2" or "shell").
    std::string backend_name() const;

private:
    friend class Element;
    void tap_at(int x, int y);
    // The tree of a look, fresh or still valid. Throws LookFailed.
    const UiTree& look(bool allow_cached);
    // look() for the operations that answer at once: a failed look is tried again a few
    // times, then reported as a DeviceError.
    const UiTree& look_now();
    void forget_look();
    const pugi::xpath_query& compiled(const XPath& query);
    Element make_element(pugi::xml_node node);
    // Looks until found() gives a value or the implicit wait runs out.
    template <typename Result, typename Find> Result wait_for(const std::string& what, Find found);

    std::unique_ptr<DeviceBackend> backend_;
    Clock& clock_;
    DeviceOptions options_;
    double implicit_wait_ = 0;
    std::optional<UiTree> tree_;
    Clock::SteadyTime looked_at_ {};
    std::map<std::string, pugi::xpath_query> queries_;
};

} // namespace tolvane
