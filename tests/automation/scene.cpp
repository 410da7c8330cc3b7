#include "scene.h"

#include "engine/navigation.h"

namespace tolvane::test {

Rules sample_rules()
{
    return { { "你好在吗", "您好，在的" }, { "价格", "价格表请看：a'; rm -rf /sdcard # $(id) \"引号\"" },
        { "资料", "资料##价格表.pdf" }, { "图片", "请看$$" }, { "空回复", "" } };
}

namespace {

phonesim::PhoneOptions phone_options(const SceneOptions& options)
{
    phonesim::PhoneOptions o;
    o.sdk = options.sdk;
    if (options.real)
        o.profile = phonesim::real_profile();
    return o;
}

} // namespace

Scene::Scene(SceneOptions options)
    : phone(clock, phone_options(options))
    , run { sink, clock, 720, 1280, dir / "自动回复配置.xlsx" }
{
    auto b = std::make_unique<PhoneBackend>(phone);
    backend = b.get();
    device = std::make_unique<Device>(std::move(b), clock);
    device->set_implicit_wait(std::chrono::seconds(20));
    write_workbook(run.workbook, options.rules);
    phone.put_file("/sdcard/Download/价格表.pdf", "%PDF-1.4");
    phone.with_faults([&](phonesim::Faults& f) { f.picker_view = options.picker_view; });
}

void Scene::on_home()
{
    open_wechat(run, *device, wechat_package);
    back_to_index(run, *device);
    forget();
}

void Scene::later()
{
    clock.advance(std::chrono::seconds(1));
}

void Scene::forget()
{
    sink.clear();
    clock.clear_pauses();
}

void Scene::cycle(const RunParameters& services)
{
    run_cycle(run, *device, services, state);
}

bool Scene::at_home()
{
    return device->is_present(run.wechat.home_marker.selector());
}

std::vector<std::string> Scene::sent() const
{
    std::vector<std::string> out;
    for (const auto& item : phone.sent())
        out.push_back(item.chat + ":" + item.value);
    return out;
}

std::vector<std::string> Scene::sent_to(const std::string& chat) const
{
    std::vector<std::string> out;
    for (const auto& item : phone.sent()) {
        if (item.chat == chat)
            out.push_back(item.kind + ":" + item.value);
    }
    return out;
}

} // namespace tolvane::test
