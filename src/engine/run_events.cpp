#include "engine/run_events.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace tolvane {

NLOHMANN_JSON_SERIALIZE_ENUM(ReplyKind,
    {
        { ReplyKind::text, "text" },
        { ReplyKind::album, "album" },
        { ReplyKind::file, "file" },
    })

namespace events {

// The stored fields of each event; a field missing when read takes its default.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReplyLookedUp, chat, message, reply)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReplySent, chat, kind)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReplyFailed, chat, error)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(FileNotFound, chat, file)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(FileNameMissing, chat, reply)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NoText, chat)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NoRule, chat, message)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RequestsFailed, error, accepted)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LikeFailed, error)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PopupClosed, popup)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RunEnded, error)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RestartScheduled, seconds, today)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RestartsExhausted, per_hour)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(IdHealed, element, old_id, new_id)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReplyRetried, chat, attempt)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReplyRecovered, chat, already_sent)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReplyGivenUp, chat)

// Events without fields.
void to_json(nlohmann::json&, const RequestAccepted&) { }
void from_json(const nlohmann::json&, RequestAccepted&) { }
void to_json(nlohmann::json&, const Liked&) { }
void from_json(const nlohmann::json&, Liked&) { }

namespace {

using std::to_string;

// The lines, one for each event.
struct Lines {
    using Line = std::optional<EventLine>;
    static Line log(std::string text) { return EventLine { std::move(text), false }; }
    static Line pane(std::string text) { return EventLine { std::move(text), true }; }

    Line operator()(const ReplyLookedUp& e) const
    {
        return log("最新消息内容: " + e.message + ", 自动回复内容: " + e.reply);
    }
    Line operator()(const ReplySent&) const { return std::nullopt; }
    Line operator()(const ReplyFailed& e) const { return log("自动回复失败（" + e.chat + "）：" + e.error); }
    Line operator()(const FileNotFound& e) const { return log("未找到要发送的文件：" + e.file); }
    Line operator()(const FileNameMissing& e) const
    {
        return log("自动回复内容没有文件名（" + e.reply + "），不发送文件，请检查自动回复配置");
    }
    Line operator()(const NoText&) const
    {
        return log("最新消息没有文字（图片、语音或新版微信隐藏了文字），不自动回复");
    }
    Line operator()(const NoRule&) const { return log("--未找到自动回复内容"); }
    Line operator()(const RequestAccepted&) const { return log("通过好友申请+1"); }
    Line operator()(const RequestsFailed& e) const
    {
        return log("处理好友申请失败：" + e.error + "（失败前本次已接受" + to_string(e.accepted) + "个申请）");
    }
    Line operator()(const Liked&) const { return log("点赞+1"); }
    Line operator()(const LikeFailed& e) const { return log("点赞失败：" + e.error); }
    Line operator()(const PopupClosed& e) const { return log("关闭弹窗：" + e.popup); }
    Line operator()(const RunEnded& e) const { return pane("运行异常结束：" + e.error); }
    Line operator()(const RestartScheduled& e) const
    {
        return pane(to_string(e.seconds) + " 秒后自动重新开始（今天第 " + to_string(e.today) + " 次）");
    }
    Line operator()(const RestartsExhausted& e) const
    {
        return pane("一小时内已自动重新开始 " + to_string(e.per_hour)
            + " 次，不再重新开始。请检查模拟器能否正常运行、微信能否正常打开，然后点击开始。");
    }
    Line operator()(const IdHealed& e) const
    {
        return pane("元素 id 已变：" + e.element + " " + e.old_id + " → " + e.new_id
            + "，本次运行已改用新 id；`tolvane-cli device check --fix` 可写入 wechat_ids.ini");
    }
    Line operator()(const ReplyRetried& e) const
    {
        return log("重试自动回复（" + e.chat + "），第 " + to_string(e.attempt) + " 次");
    }
    Line operator()(const ReplyRecovered& e) const
    {
        return log(
            e.already_sent ? "自动回复（" + e.chat + "）已在对话中，不再重发" : "已补发自动回复（" + e.chat + "）");
    }
    Line operator()(const ReplyGivenUp& e) const { return pane("已放弃自动回复（" + e.chat + "），请人工回复"); }
};

// The alternative of RunEvent named so, read from the object.
template <std::size_t... I>
std::optional<RunEvent> event_named(std::string_view name, const nlohmann::json& object, std::index_sequence<I...>)
{
    std::optional<RunEvent> found;
    (void)((name == std::variant_alternative_t<I, RunEvent>::name ? (
                found.emplace(std::in_place_index<I>, object.get<std::variant_alternative_t<I, RunEvent>>()), true)
                                                                  : false)
        || ...);
    return found;
}

// "YYYY-MM-DD HH:MM:SS", as format_timestamp writes it.
bool is_timestamp(std::string_view text)
{
    static constexpr std::string_view form = "0000-00-00 00:00:00";
    if (text.size() != form.size())
        return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool shaped = form[i] == '0' ? text[i] >= '0' && text[i] <= '9' : text[i] == form[i];
        if (!shaped)
            return false;
    }
    return true;
}

} // namespace

} // namespace events

std::optional<EventLine> line_of(const RunEvent& event)
{
    return std::visit(events::Lines {}, event);
}

const char* event_name(const RunEvent& event)
{
    return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::name; }, event);
}

std::string event_json(const RunEvent& event, Clock::WallTime time)
{
    using nlohmann::json;
    json fields = json::object();
    std::visit([&fields](const auto& e) { to_json(fields, e); }, event);
    // Texts from the device may hold bytes that are not UTF-8; they are stored replaced.
    const auto text = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
    // The time and the name first, for a reader of the file.
    std::string stored = "{\"time\":" + text(format_timestamp(time)) + ",\"event\":" + text(event_name(event));
    const std::string rest = text(fields);
    return stored + (rest == "{}" ? "}" : "," + rest.substr(1));
}

std::optional<StoredEvent> read_event(std::string_view json_line)
{
    const nlohmann::json object = nlohmann::json::parse(json_line, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto time = object.find("time");
    const auto name = object.find("event");
    if (time == object.end() || name == object.end() || !time->is_string() || !name->is_string())
        return std::nullopt;
    const auto& stamp = time->get_ref<const std::string&>();
    if (!events::is_timestamp(stamp))
        return std::nullopt;
    const int hour = (stamp[11] - '0') * 10 + (stamp[12] - '0');
    if (hour > 23)
        return std::nullopt;
    try {
        auto event = events::event_named(
            name->get_ref<const std::string&>(), object, std::make_index_sequence<std::variant_size_v<RunEvent>> {});
        if (!event)
            return std::nullopt;
        return StoredEvent { stamp.substr(0, 10), hour, std::move(*event) };
    } catch (const nlohmann::json::exception&) {
        // A field of another type than the event's: not this build's event.
        return std::nullopt;
    }
}

} // namespace tolvane
