// tolvane-cli digest FILE-or-URL: what the run pane shows between its banner lines.
#include "command.h"

#include "update/release_notes.h"

#include <QFile>
#include <QString>
#include <cstdio>

namespace tolvane::cli {

namespace {

int digest(const Arguments& args, Environment&)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "用法: tolvane-cli digest FILE-or-URL\n");
        return 2;
    }
    const QString source = QString::fromStdString(args[0]);
    QString text;
    bool found = false;
    if (source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        text = extract_main_text(source);
        found = !text.startsWith(QStringLiteral("请求失败：")) && text != QStringLiteral("无法找到主要内容。");
    } else {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(
                stderr, "无法读取文件 %s：%s\n", args[0].c_str(), file.errorString().toLocal8Bit().constData());
            return 1;
        }
        text = digest_of_page(file.readAll(), {}, &found);
    }
    std::printf("%s\n", text.toUtf8().constData());
    // The failure texts are printed like a digest, as the pane shows them; the status tells.
    return found ? 0 : 1;
}

} // namespace

TOLVANE_CLI_COMMAND(
    digest, "digest", "digest FILE-or-URL", "显示更新日志页面的摘要（运行窗口启动时显示的内容）", &digest);

} // namespace tolvane::cli
