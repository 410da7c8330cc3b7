#include "device.h"

#include "apk_info.h"
#include "shell.h"
#include "uia2_server.h"
#include "utf7.h"

#include <algorithm>
#include <sstream>

namespace phonesim {

namespace {

constexpr const char* server_package = "io.appium.uiautomator2.server";
constexpr const char* server_test_package = "io.appium.uiautomator2.server.test";
constexpr const char* latin_ime = "com.android.inputmethod.latin/.LatinIME";

// A component's short name as the system prints it: "pkg/.Class" for a class of the package.
std::string component_id(const std::string& package, const std::string& cls)
{
    if (cls.rfind(package + ".", 0) == 0)
        return package + "/" + cls.substr(package.size());
    if (cls.find('.') == std::string::npos)
        return package + "/." + cls;
    return package + "/" + cls;
}

tolvane::Clock::Duration to_duration(double seconds)
{
    return std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(seconds));
}

} // namespace

Turn::Turn(Device& device)
    : device_(device)
    , lock_(device.mutex_)
{
}

void Turn::wait(double seconds)
{
    if (seconds <= 0)
        return;
    released([&] { device_.phone_.clock().sleep_for(to_duration(seconds)); });
}

void Turn::wait_until(tolvane::Clock::SteadyTime t)
{
    const auto now = device_.phone_.clock().steady_now();
    if (t > now)
        released([&] { device_.phone_.clock().sleep_for(t - now); });
}

Device::Device(Phone& phone)
    : phone_(phone)
    , server_(std::make_unique<Uia2Server>(*this))
{
    struct Builtin {
        const char* name;
        const char* version;
        const char* ime;
    };
    const Builtin builtins[] = { { "android", "6.0.1-phonesim", nullptr },
        { "com.android.launcher3", "6.0.1", nullptr }, { "com.android.gallery3d", "1.1.40030", nullptr },
        { "com.android.documentsui", "6.0.1", nullptr }, { "com.android.settings", "6.0.1", nullptr },
        { "com.android.systemui", "6.0.1", nullptr }, { "com.android.shell", "6.0.1", nullptr },
        { "com.android.inputmethod.latin", "6.0.1", latin_ime }, { "com.tencent.mm", "8.0.49", nullptr } };
    for (const Builtin& b : builtins) {
        const std::string name = b.name;
        const bool system = name.rfind("com.android.", 0) == 0 || name == "android";
        InstalledPackage p;
        p.name = name;
        p.path = system ? "/system/app/" + name + "/" + name + ".apk" : "/data/app/" + name + "-1/base.apk";
        p.version_name = b.version;
        if (b.ime)
            p.input_methods.push_back(b.ime);
        packages_[name] = p;
    }
    enabled_input_methods_.insert(latin_ime);
    settings_["secure/default_input_method"] = latin_ime;
}

Device::~Device() = default;

// ---------------------------------------------------------------------------------------
// Thread-safe entry points

ShellResult Device::run(const std::string& line, const ShellIo& io)
{
    Turn turn(*this);
    return run_shell_line(*this, turn, line, io);
}

HttpResponse Device::serve_http(const HttpRequest& request)
{
    Turn turn(*this);
    return server_->handle(turn, request);
}

std::string Device::banner()
{
    Turn turn(*this);
    std::string b = "device::ro.product.name=" + property("ro.product.name") + ";ro.product.model="
        + property("ro.product.model") + ";ro.product.device=" + property("ro.product.device") + ";";
    if (!features().empty())
        b += "features=" + features();
    return b;
}

std::string Device::features() const
{
    // shell_v2 and cmd came with Android 7 (API 24); advertise only what is implemented.
    return sdk() >= 24 ? "shell_v2,cmd,stat_v2" : "";
}

bool Device::has_feature(const std::string& feature) const
{
    std::stringstream ss(features());
    std::string f;
    while (std::getline(ss, f, ','))
        if (f == feature)
            return true;
    return false;
}

bool Device::server_listening()
{
    Turn turn(*this);
    return server_running_ && phone_.clock().steady_now() >= server_ready_at_;
}

long Device::server_generation()
{
    Turn turn(*this);
    return server_running_ ? generation_ : -1;
}

void Device::crash_server()
{
    Turn turn(*this);
    crash_server_locked();
}

std::string Device::install(const std::string& apk_bytes)
{
    Turn turn(*this);
    return install_locked(apk_bytes);
}

std::string Device::wait_instrumentation(long generation, const std::function<bool()>& cancelled)
{
    Turn turn(*this);
    while (server_running_ && generation_ == generation) {
        if (cancelled && turn.released([&] { return cancelled(); }))
            return {};
        changed_.wait_for(turn.lock(), std::chrono::milliseconds(50));
    }
    return "INSTRUMENTATION_RESULT: shortMsg=Process crashed.\nINSTRUMENTATION_CODE: 0\n";
}

// ---------------------------------------------------------------------------------------
// With the turn held

std::string Device::property(const std::string& name)
{
    const int s = sdk();
    const std::string release = s >= 32 ? "12" : s >= 28 ? "9" : s >= 26 ? "8.0.0" : s >= 24 ? "7.1.2" : "6.0.1";
    const bool booted = phone_.booted();
    const std::map<std::string, std::string> props {
        { "ro.product.model", "MuMu" },
        { "ro.product.brand", "Android" },
        { "ro.product.manufacturer", "Netease" },
        { "ro.product.name", "cancro" },
        { "ro.product.device", "x86" },
        { "ro.product.cpu.abi", "x86_64" },
        { "ro.build.version.release", release },
        { "ro.build.version.sdk", std::to_string(s) },
        { "ro.build.characteristics", "default" },
        { "ro.serialno", "" },
        { "persist.sys.locale", "zh-CN" },
        { "ro.product.locale", "zh-CN" },
        { "sys.boot_completed", booted ? "1" : "" },
        { "init.svc.bootanim", booted ? "stopped" : "running" },
    };
    auto it = props.find(name);
    return it == props.end() ? std::string {} : it->second;
}

std::string Device::install_locked(const std::string& apk_bytes)
{
    const auto info = read_apk_info(apk_bytes);
    if (!info)
        return "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed parse during installPackageLI: Failed to parse base.apk]";
    if (info->min_sdk > sdk())
        return "Failure [INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: /data/app/vmdl1290335178.tmp/"
               "base.apk (at Binary XML file line #7): Requires newer sdk version #"
            + std::to_string(info->min_sdk) + " (current version is #" + std::to_string(sdk()) + ")]";
    InstalledPackage p;
    p.name = info->package;
    p.path = "/data/app/" + info->package + "-1/base.apk";
    p.version_name = info->version_name;
    p.version_code = info->version_code;
    p.min_sdk = info->min_sdk;
    p.instrumentation = info->instrumentation;
    p.instrumentation_target = info->instrumentation_target;
    for (const std::string& service : info->input_methods)
        p.input_methods.push_back(component_id(info->package, service));
    packages_[info->package] = p;
    // Replacing a package kills its running process.
    if (server_running_ && (info->package == server_package || info->package == server_test_package))
        crash_server_locked();
    return "Success";
}

const InstalledPackage* Device::package(const std::string& name) const
{
    auto it = packages_.find(name);
    return it == packages_.end() ? nullptr : &it->second;
}

bool Device::uninstall(const std::string& name)
{
    const InstalledPackage* p = package(name);
    if (!p)
        return false;
    for (const std::string& ime : p->input_methods) {
        enabled_input_methods_.erase(ime);
        if (setting("secure", "default_input_method") == ime)
            put_setting("secure", "default_input_method", latin_ime);
    }
    if (name == server_package || name == server_test_package)
        crash_server_locked();
    packages_.erase(name);
    return true;
}

std::string Device::setting(const std::string& space, const std::string& key) const
{
    if (space == "secure" && key == "enabled_input_methods") {
        std::string joined;
        for (const std::string& id : enabled_input_methods_)
            joined += (joined.empty() ? "" : ":") + id;
        return joined;
    }
    auto it = settings_.find(space + "/" + key);
    return it == settings_.end() ? "null" : it->second;
}

void Device::put_setting(const std::string& space, const std::string& key, const std::string& value)
{
    settings_[space + "/" + key] = value;
}

std::vector<std::string> Device::input_methods() const
{
    std::vector<std::string> out;
    for (const auto& [name, p] : packages_)
        out.insert(out.end(), p.input_methods.begin(), p.input_methods.end());
    return out;
}

bool Device::input_method_enabled(const std::string& id) const
{
    return enabled_input_methods_.count(id) > 0;
}

void Device::enable_input_method(const std::string& id, bool enabled)
{
    if (enabled)
        enabled_input_methods_.insert(id);
    else
        enabled_input_methods_.erase(id);
}

std::string Device::selected_input_method() const
{
    // The system falls back to an enabled method when the setting names none it knows.
    const std::string chosen = setting("secure", "default_input_method");
    const auto all = input_methods();
    if (std::find(all.begin(), all.end(), chosen) != all.end() && input_method_enabled(chosen))
        return chosen;
    return latin_ime;
}

void Device::type_keys(const std::string& text)
{
    if (selected_input_method() != "io.appium.settings/.UnicodeIME") {
        phone_.type_text(text);
        return;
    }
    // A field that gets the focus starts the input method anew.
    if (phone_.focus_serial() != ime_focus_) {
        ime_focus_ = phone_.focus_serial();
        ime_shifted_ = false;
        ime_run_.clear();
    }
    std::string plain;
    for (char c : text) {
        if (!ime_shifted_) {
            if (c == '&') {
                ime_shifted_ = true;
                ime_run_ = "&";
            } else if (c >= 0x20 && c <= 0x7e) {
                plain += c;
            }
            continue;
        }
        ime_run_ += c;
        if (c != '-')
            continue;
        // A run that does not decode is committed as it was typed.
        plain += decode_modified_utf7_run(ime_run_).value_or(ime_run_);
        ime_shifted_ = false;
        ime_run_.clear();
    }
    if (!plain.empty())
        phone_.type_text(plain);
}

long Device::start_server(Turn&)
{
    // A new instrumentation replaces the running one, whose process is killed.
    ++generation_;
    server_running_ = true;
    server_ready_at_ = phone_.clock().steady_now() + std::chrono::milliseconds(800);
    server_->reset();
    changed_.notify_all();
    return generation_;
}

void Device::crash_server_locked()
{
    if (!server_running_)
        return;
    server_running_ = false;
    ++generation_;
    server_->reset();
    changed_.notify_all();
}

} // namespace phonesim
