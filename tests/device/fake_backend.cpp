#include "fake_backend.h"

namespace tolvane::test {

std::string hierarchy(const std::string& nodes)
{
    return "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">" + nodes
        + "</hierarchy>";
}

std::string node(const std::string& cls, const std::string& attributes, const std::string& children)
{
    return "<node index=\"0\" class=\"" + cls + "\" package=\"com.tencent.mm\" enabled=\"true\" " + attributes + ">"
        + children + "</node>";
}

void FakeBackend::check_lost() const
{
    if (lost)
        throw DeviceGone("设备 127.0.0.1:7555 不可用：device offline");
}

std::string FakeBackend::dump_hierarchy()
{
    check_lost();
    ++dumps;
    if (on_look)
        on_look();
    if (!failing_looks.empty()) {
        std::string failure = failing_looks.front();
        failing_looks.pop_front();
        if (failure == "timeout")
            throw LookFailed("Timed out after 10000 milliseconds waiting for root AccessibilityNodeInfo");
        return failure;
    }
    return screen();
}

void FakeBackend::tap(int x, int y)
{
    check_lost();
    actions.push_back({ "tap", { x, y }, {} });
}

void FakeBackend::swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration)
{
    check_lost();
    actions.push_back({ "swipe", { x1, y1, x2, y2, static_cast<int>(duration.count()) }, {} });
}

void FakeBackend::type_text(const std::string& text)
{
    check_lost();
    actions.push_back({ "type", {}, text });
}

void FakeBackend::press_key(int keycode)
{
    check_lost();
    actions.push_back({ "key", { keycode }, {} });
}

std::optional<std::string> FakeBackend::current_package()
{
    check_lost();
    return package;
}

void FakeBackend::start_app(const std::string& name)
{
    check_lost();
    actions.push_back({ "start", {}, name });
}

ScreenSize FakeBackend::screen_size()
{
    check_lost();
    return { 720, 1280 };
}

void FakeBackend::between_passes()
{
    ++upkeeps;
}

Record FakeBackend::device_info()
{
    check_lost();
    return { { "model", "fake" }, { "sdk", 23 } };
}

} // namespace tolvane::test
