#pragma once
// The scene of the automation tests: the simulated phone's model on the test clock, the
// device handle onto it through PhoneBackend, a recording sink, a reply workbook in a
// temporary folder and the run context over them.
#include "engine/run_context.h"
#include "engine/service_loop.h"
#include "phone_backend.h"
#include "recording_sink.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::test {

using Rules = std::vector<std::pair<std::string, std::string>>;

// One rule of each kind of reply: text (two), file, album, and an empty reply cell.
Rules sample_rules();

struct SceneOptions {
    int sdk = 23; // the Android the phone plays
    std::string picker_view = "list"; // its document picker's view
    // Lists fling and screens animate as on a real device. The test clock only moves with
    // pauses, so tests that walk home without pausing keep the fast profile.
    bool real = false;
    Rules rules = sample_rules();
};

struct Scene {
    explicit Scene(SceneOptions options = {});

    TestClock clock;
    phonesim::Phone phone;
    PhoneBackend* backend = nullptr;
    std::unique_ptr<Device> device;
    RecordingSink sink;
    TempDir dir;
    RunContext run;
    CycleState state;

    // WeChat in front on its home screen, the lines and pauses of getting there forgotten.
    void on_home();
    // Time passes (a look is reused only for a fraction of a second).
    void later();
    void forget();
    // One cycle of the service loop with these services.
    void cycle(const RunParameters& services);
    bool at_home();
    // What the phone recorded as sent: "chat:value" of all chats.
    std::vector<std::string> sent() const;
    // "kind:value" of one chat.
    std::vector<std::string> sent_to(const std::string& chat) const;
};

} // namespace tolvane::test
