#pragma once
// Heirs of renamed ids. When a WeChat update gave an element of the vocabulary another id,
// the element that carries its mark (wechat_screens.h: same widget class, same text or
// description, an id of the same app) on the screen where it belongs is its heir, when it
// is the only one. tolvane-cli device check and a run use the same rule: the check names
// the heir, a run asks for the heir's id for the rest of the run (IdHealer).
#include "device/device.h"
#include "engine/message_sink.h"
#include "engine/wechat_screens.h"
#include "platform/clock.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

enum class HeirFinding {
    no_mark, // nothing to recognise it by: never healed
    off_screen, // the screen shows none of the other elements of its screen
    none,
    several,
    found,
};

struct HeirSearch {
    HeirFinding finding = HeirFinding::no_mark;
    std::string id; // the heir's resource id, when found
};

// Whether the screen (every element of one look) shows the element's screen: another
// element of that screen, known by an id of its own, shows.
bool shows_screen_of(
    const WeChatScreens& screens, const ScreenElement& element, const std::vector<ElementInfo>& screen);

// The heir of an element that is not found by its id, on the screen now.
HeirSearch find_heir(
    const WeChatScreens& screens, const ScreenElement& element, const std::vector<ElementInfo>& screen);

// "o4q" for WeChat's own ids, the full id otherwise: as config/wechat_ids.ini takes them.
std::string shown_id(const std::string& id);

// A run's healing of renamed ids, as the device handle's id repair (device.h). An element
// is tried once per run, the first time it is missing on its own screen; a unique heir is
// used for the rest of the run with the line of events::IdHealed. An element that a wait
// does not find on its own screen (and that the screen always shows) gets, at most once an
// hour, a pane line saying what to do. Task thread only.
class IdHealer {
public:
    IdHealer(MessageSink& sink, Clock& clock, const WeChatScreens& screens);

    std::optional<IdRename> repair(
        const std::string& asked, bool waited, const std::function<std::vector<ElementInfo>()>& screen);
    // The repair to hand to Device::set_id_repair; this healer must outlive the device's use of it.
    IdRepair as_repair();

    // The elements healed in this run, by name: their new ids.
    const std::map<std::string, std::string>& healed() const { return healed_; }

private:
    // The hint for an element missing on its screen, once an hour at most.
    void hint(const ScreenElement& element);

    MessageSink& sink_;
    Clock& clock_;
    const WeChatScreens& screens_;
    std::map<std::string, Clock::SteadyTime> hinted_;
    // What a caller asks for (a selector's description, a query) → the elements it names.
    std::map<std::string, std::vector<const ScreenElement*>> asks_;
    std::set<std::string> tried_;
    std::map<std::string, std::string> healed_;
};

} // namespace tolvane
