// bench_digest: the release-notes digest of a 1 MB page (decode, parse, extract), against
// python3-bs4 with html.parser doing the same extraction on the same page in the same run.
// Prints both medians and their ratio; exits 1 when ours takes more than 1/20 of the
// peer's time, or when the two digests differ.
// Then pages made to hurt, each as large as a fetch lets through (4 MB), digested in a
// process of its own: each must take at most 1 s of processor time and 200 MB of memory.
#include "process_figures.h"
#include "update/release_notes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tolvane::bench::status_kb;

// A release-notes page as a blog engine renders it: head with scripts and styles, a nav,
// the article with its versions (headings, lists, paragraphs with inline markup, entities,
// the odd unclosed paragraph), a sidebar and a footer; about 1 MB.
QByteArray release_notes_page()
{
    QByteArray page = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>更新日志</title>"
                      "<style>.entry-content p{margin:0 0 1em}</style><script>var site={\"theme\":\"light\"};</script>"
                      "</head><body><header><nav class=\"menu\"><ul><li><a href=\"/\">首页</a></li>"
                      "<li><a href=\"/tolvane_guide/\">快速教程</a></li></ul></nav></header><main id=\"content\">"
                      "<article class=\"post\"><div class=\"entry-content clearfix\">";
    int version = 0;
    while (page.size() < 1000 * 1024) {
        ++version;
        page += "<h4 id=\"v" + QByteArray::number(version) + "\">Tolvane 1." + QByteArray::number(version)
            + ".0 <small>2026-03-01</small></h4>\n<ul class=\"changes\">";
        for (int item = 0; item < 6; ++item)
            page += "<li>修复&nbsp;<b>自动回复</b>在第 " + QByteArray::number(item)
                + " 条消息时的<strong>重复发送</strong>问题 &amp; 提升 <i>稳定性</i></li>\n";
        page += "</ul><p>本次更新　<u>建议所有用户</u>安装。<!-- 内部备注 "
                "-->感谢反馈！\n<p>下载后解压覆盖旧版本目录。</p>";
    }
    page += "</div></article></main><aside><div class=\"widget\"><p>最新文章</p></div></aside>"
            "<footer><p>版权所有</p></footer></body></html>";
    return page;
}

const char* const hostile_kinds[]
    = { "nested_div", "nested_b", "unclosed_p", "unclosed_p_b", "nested_table", "formatting_runs", "distinct_b" };

// A 4 MB page of one hostile kind inside a content container.
QByteArray hostile_page(const QByteArray& kind)
{
    QByteArray piece;
    if (kind == "nested_div")
        piece = "<div>";
    else if (kind == "nested_b")
        piece = "<b>粗";
    else if (kind == "unclosed_p")
        piece = "<p>x";
    else if (kind == "unclosed_p_b")
        piece = "<p><b>";
    else if (kind == "nested_table")
        piece = "<table><tr><td>";
    else if (kind == "formatting_runs")
        piece = "<p><b><i><u><a href=x>";
    QByteArray page = "<div class=\"entry-content\">";
    for (int i = 0; page.size() < 4 * 1024 * 1024; ++i)
        page += kind == "distinct_b" ? "<p><b class=" + QByteArray::number(i) + ">" : piece;
    return page;
}

// In a child process: digests one hostile page; prints processor seconds and peak KB.
int digest_hostile(const QByteArray& kind)
{
    const QByteArray page = hostile_page(kind);
    const std::clock_t start = std::clock();
    const QString digest = tolvane::digest_of_page(page, "text/html; charset=utf-8");
    std::printf("%.6f %ld %d\n", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, status_kb("VmHWM:"),
        static_cast<int>(digest.size()));
    return 0;
}

bool hostile_pages(const QString& self)
{
    bool met = true;
    std::printf("pages made to hurt, 4 MB each, one process each (targets 1 s, 200 MB):\n");
    for (const char* kind : hostile_kinds) {
        QProcess child;
        child.start(self, { QStringLiteral("hostile"), QString::fromLatin1(kind) });
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::printf("  %-16s FAILED\n", kind);
            met = false;
            continue;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const double processor = figures.value(0).toDouble();
        const long peak_kb = figures.value(1).toLong();
        const bool ok = processor <= 1.0 && peak_kb <= 200 * 1024;
        met = met && ok;
        std::printf("  %-16s processor %6.3f s   peak %6.1f MB   digest %6d characters   %s\n", kind, processor,
            peak_kb / 1024.0, figures.value(2).toInt(), ok ? "met" : "MISSED");
    }
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "hostile")
        return digest_hostile(argv[2]);
    const QByteArray page = release_notes_page();
    QTemporaryDir dir;
    const QString page_path = dir.filePath(QStringLiteral("release_notes.html"));
    const QString peer_digest_path = dir.filePath(QStringLiteral("peer_digest.txt"));
    QFile file(page_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        return 2;
    file.close();

    constexpr int runs = 21;
    std::vector<double> times;
    QString digest;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        digest = tolvane::digest_of_page(page, "text/html; charset=utf-8");
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    const double ours = times[runs / 2];

    // Debian's interpreter, which python3-bs4 belongs to, even when another python3 comes
    // first on the PATH.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    QProcess peer;
    peer.start(python,
        { QStringLiteral(TOLVANE_BENCH_DIR "/digest_bs4.py"), page_path, QString::number(5), peer_digest_path });
    if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
        std::fprintf(
            stderr, "bench_digest: the python3-bs4 peer failed: %s\n", peer.readAllStandardError().constData());
        return 2;
    }
    const double theirs = peer.readAllStandardOutput().trimmed().toDouble();
    QFile peer_digest(peer_digest_path);
    peer_digest.open(QIODevice::ReadOnly);
    const bool same = QString::fromUtf8(peer_digest.readAll()) == digest;

    const double ratio = ours / theirs;
    std::printf("page: %.2f MB\n", static_cast<double>(page.size()) / (1024.0 * 1024.0));
    std::printf("tolvane digest (gumbo):           %8.2f ms (median of %d)\n", ours * 1000.0, runs);
    std::printf("python3-bs4 html.parser, same:    %8.2f ms (median of 5)\n", theirs * 1000.0);
    std::printf("ratio tolvane / bs4: %.4f (1/%.1f), target at most 1/20: %s\n", ratio, 1.0 / ratio,
        ratio <= 1.0 / 20.0 ? "met" : "MISSED");
    std::printf("same digest: %s\n", same ? "yes" : "NO");
    const bool hostile_met = hostile_pages(QCoreApplication::applicationFilePath());
    return ratio <= 1.0 / 20.0 && same && hostile_met ? 0 : 1;
}
