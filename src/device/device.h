#pragma once
// The device handle: every operation that the automation performs on the device's screen.
//
// Waiting. The operations marked "waits" look at the screen, and when nothing matches
// they look again every poll interval until the implicit wait (0 on a new handle) has run
// out; they act as soon as a match shows and throw ElementNotFound, with a Chinese message
// that names the selector or query, when none has shown by then. All time goes through
// the Clock given at construction.
//
// Looks. A look reads the screen's element tree once. A look serves several queries only
// until the next action on the device (tap, swipe, typing, a key, starting an app) and
// never longer than a fraction of a second, so "now" stays true; the handle holds at most
// one parsed tree. A look that fails (the reading timed out, was killed or came back cut
// off) is never taken for a screen without the element: a wait looks again (and, when no
// look of it succeeded by the end of the implicit wait, once more at once); a presence
// test answers Presence::unreadable (is_present: false) and counts it for
// take_unseen_looks(); the other answers of now try the look again a few times, then
// throw LookFailed. Once every look has failed for DeviceOptions::unreadable_limit (5
// minutes), the next failed look throws a plain DeviceError instead: the screen is lost.
//
// Failures. Every operation throws DeviceError when the device can no longer be reached
// (DeviceGone when the adb server says so), and a DeviceError when the device did not do
// what it was asked. Matches follow document order (the order of the element tree).
//
// Renamed ids. A handle may carry an id repair (set_id_repair): when a wait runs out, or a
// presence test finds nothing, for a selector or query that names a resource id, the
// repair is asked, with what was asked for and the elements on the screen now, whether an
// element that shows under another id is meant. When it names one, the handle asks for
// the new id in place of the old one from then on, in every selector and query, and
// answers the operation again at once. The repair decides how careful to be; the handle
// only applies its answer.
//
// Upkeep. between_passes() is to be called between two passes of the automation, never
// inside one: the handle then brings a lost automation server back (see
// server_with_fallback.h), which may take seconds.
//
// Threads: one thread at a time (the run's task thread).
#include "device/device_backend.h"
#include "device/element.h"
#include "device/selector.h"
#include "device/ui_tree.h"
#include "formats/record_text.h"
#include "platform/clock.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct DeviceOptions {
    // Pause between two looks of a wait.
    std::chrono::milliseconds poll_interval { 500 };
    // How long one look may serve further queries when no action came between.
    std::chrono::milliseconds look_lifetime { 250 };
    // Attempts of one look for count, element_info, find_all and dump.
    int look_attempts = 3;
    // How long looks may keep failing before the screen counts as lost.
    std::chrono::milliseconds unreadable_limit { std::chrono::minutes(5) };
};

// What a presence test saw.
enum class Presence {
    seen,
    absent,
    // The look failed: neither seen nor absent. Counted for take_unseen_looks().
    unreadable
};

// The presence tests whose look failed since the last take_unseen_looks().
struct UnseenLooks {
    int count = 0;
    std::string last_reason; // the last failure's description
};

// What an id repair found: the id asked for shows as new_id now.
struct IdRename {
    std::string old_id;
    std::string new_id;
};

// asked: Selector::describe() or the XPath expression as the caller wrote it (before any
// rename); waited: a wait ran out (else a look of now found nothing, which a presence test
// often expects); screen: every element of the current look, in tree order, read only
// when called.
using IdRepair = std::function<std::optional<IdRename>(
    const std::string& asked, bool waited, const std::function<std::vector<ElementInfo>()>& screen)>;

class Device {
public:
    // address: the device's ADB address, for address().
    Device(std::unique_ptr<DeviceBackend> backend, Clock& clock, DeviceOptions options = {}, std::string address = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The ADB address the handle was opened at ("127.0.0.1:7555").
    const std::string& address() const { return address_; }
    // Names and values the device reports about itself (model, Android version, SDK
    // level, screen, backend), for the log.
    Record device_info();
    ScreenSize screen_size();
    // What a command run through the device's shell printed (a query that opens no app).
    // Throws DeviceError.
    std::string run_shell(const std::string& command);
    void set_implicit_wait(std::chrono::milliseconds wait);
    std::chrono::milliseconds implicit_wait() const { return implicit_wait_; }

    // Whether an element matches now, from one look. Never waits, never throws for a
    // failed look (see Looks above).
    Presence presence(const Selector& selector);
    // presence() == Presence::seen.
    bool is_present(const Selector& selector);
    // How many presence tests were left unanswered by a failed look since the last call,
    // and why; resets the count. The caller logs it once per cycle of its work.
    UnseenLooks take_unseen_looks();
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
    // text: Chinese, emoji, quotes and newlines included. Throws DeviceError when the text
    // cannot be typed or did not arrive as given: never a silent success.
    void set_text(const XPath& query, const std::string& text);
    // One drag from (x1, y1) to (x2, y2) in pixels over the duration; fractions are
    // rounded to the nearest pixel.
    void swipe(double x1, double y1, double x2, double y2, std::chrono::milliseconds duration);
    // Clears the focused input field, then enters the text exactly as given; fails as
    // set_text does.
    void type_text(const std::string& text);
    // The package of the app in front; nothing when none is known.
    std::optional<std::string> current_package();
    // Starts the app or brings it to the front; does not wait for it.
    void start_app(const std::string& package);
    void press_home();
    void press_back();
    // Any Android key code (66: Enter).
    void press_key(int keycode);

    // The current element tree as XML (elements named by class), from a fresh look.
    std::string dump();
    // The backend that serves now ("UiAutomator2" or "shell").
    std::string backend_name() const;

    // Upkeep between two passes (see above). Throws nothing for the upkeep's sake.
    void between_passes();

    // Renamed ids (see above); an empty function removes the repair. The renames found
    // stay for the handle's life.
    void set_id_repair(IdRepair repair);
    const std::map<std::string, std::string>& renamed_ids() const { return renamed_; }

private:
    friend class Element;
    void tap_at(int x, int y);
    // The tree of a look, fresh or still valid. Throws LookFailed, or DeviceError once
    // looks have failed for the unreadable limit.
    const UiTree& look(bool allow_cached);
    // look() for the answers of now: a failed look is tried again a few times.
    const UiTree& look_now();
    void forget_look();
    const pugi::xpath_query& compiled(const XPath& query);
    Element make_element(pugi::xml_node node);
    // Looks until found() gives a value or the implicit wait runs out.
    template <typename Result, typename Find> Result wait_for(const std::string& what, Find found);
    // The selector or query with every renamed id replaced by its new one.
    Selector renamed(const Selector& selector) const;
    XPath renamed(const XPath& query) const;
    // Asks the repair about a missing match; true when it named a rename.
    bool repaired(const std::string& asked, bool waited);
    // Runs the operation on the renamed ask; when it finds nothing (ElementNotFound) and the
    // repair names a rename, once more.
    template <typename Ask, typename Operation> auto with_repair(const Ask& ask, Operation operation);

    std::unique_ptr<DeviceBackend> backend_;
    Clock& clock_;
    DeviceOptions options_;
    std::string address_;
    std::chrono::milliseconds implicit_wait_ { 0 };
    std::optional<UiTree> tree_;
    Clock::SteadyTime looked_at_ {};
    // Since when every look has failed; nothing after a look that succeeded.
    std::optional<Clock::SteadyTime> unreadable_since_;
    UnseenLooks unseen_;
    std::map<std::string, pugi::xpath_query> queries_;
    IdRepair repair_;
    std::map<std::string, std::string> renamed_;
};

} // namespace tolvane
