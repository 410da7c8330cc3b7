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
    return package + "/" + (cls.find('.') == std::string::npos ? "." : "") + cls;
}

} // namespace

Device::Device(Phone& phone)
    : phone_(phone)
    , server_(std::make_unique<Uia2Server>(*this))
    , scheduler_(phone.clock())
{
    const std::pair<const char*, const char*> builtins[] = { { "android", "6.0.1-phonesim" },
        { "com.android.launcher3", "6.0.1" }, { "com.android.gallery3d", "1.1.40030" },
        { "com.android.documentsui", "6.0.1" }, { "com.android.settings", "6.0.1" },
        { "com.android.systemui", "6.0.1" }, { "com.android.shell", "6.0.1" },
        { "com.android.inputmethod.latin", "6.0.1" }, { wechat_package, "8.0.49" } };
    for (const auto& [name, version] : builtins) {
        const std::string n = name;
        InstalledPackage& p = packages_[n];
        p.name = n;
        p.path = n == wechat_package ? "/data/app/" + n + "-1/base.apk" : "/system/app/" + n + "/" + n + ".apk";
        p.version_name = version;
    }
    packages_["com.android.inputmethod.latin"].input_methods.push_back(latin_ime);
    enabled_input_methods_.insert(latin_ime);
    settings_["secure/default_input_method"] = latin_ime;
}

Device::~Device() = default;

Task<ShellResult> Device::shell(std::string line, ShellIo io)
{
    co_return co_await run_shell_line(*this, line, io);
}

Task<HttpResponse> Device::http(HttpRequest request)
{
    co_return co_await server_->handle(request);
}

std::string Device::banner()
{
    // shell_v2 and cmd came with Android 7 (API 24); only what is implemented is offered.
    return "device::ro.product.name=" + property("ro.product.name")
        + ";ro.product.model=" + property("ro.product.model") + ";ro.product.device=" + property("ro.product.device")
        + ";" + (sdk() >= 24 ? "features=shell_v2,cmd,stat_v2" : "");
}

bool Device::has_feature(const std::string& feature) const
{
    return sdk() >= 24 && (feature == "shell_v2" || feature == "cmd" || feature == "stat_v2");
}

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
        { "persist.sys.locale", "zh-CN" },
        { "ro.product.locale", "zh-CN" },
        { "sys.boot_completed", booted ? "1" : "" },
        { "init.svc.bootanim", booted ? "stopped" : "running" },
    };
    auto it = props.find(name);
    return it == props.end() ? std::string {} : it->second;
}

std::string Device::install(const std::string& apk_bytes)
{
    const auto info = read_apk_info(apk_bytes);
    if (!info)
        return "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed parse during installPackageLI: Failed to parse base.apk]";
    if (info->min_sdk > sdk())
        return "Failure [INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: /data/app/vmdl1290335178.tmp/"
               "base.apk (at Binary XML file line #7): Requires newer sdk version #"
            + std::to_string(info->min_sdk) + " (current version is #" + std::to_string(sdk()) + ")]";
    InstalledPackage p { info->package, "/data/app/" + info->package + "-1/base.apk", info->version_name,
        info->version_code, info->min_sdk, info->instrumentation, info->instrumentation_target, {} };
    for (const std::string& service : info->input_methods)
        p.input_methods.push_back(component_id(info->package, service));
    packages_[info->package] = p;
    // Replacing a package kills its running process.
    if (info->package == server_package || info->package == server_test_package)
        crash_server();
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
        crash_server();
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
            ime_shifted_ = c == '&';
            if (ime_shifted_)
                ime_run_ = "&";
            else if (c >= 0x20 && c <= 0x7e)
                plain += c;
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

long Device::start_server()
{
    // A new instrumentation replaces the running one, whose process is killed.
    ++generation_;
    server_running_ = true;
    server_ready_at_ = scheduler_.after(0.8);
    server_->reset();
    return generation_;
}

void Device::crash_server()
{
    if (!server_running_)
        return;
    server_running_ = false;
    ++generation_;
    server_->reset();
}

bool Device::server_listening() const
{
    return server_running_ && phone_.clock().steady_now() >= server_ready_at_;
}

} // namespace phonesim
