// bench_digest: the release-notes digest of a 1 MB page (decode, parse, extract), against
// three Python peers doing the same extraction on the same page in the same run
// (bench/digest_peers.py): BeautifulSoup with html.parser and with the lxml parser, and
// lxml.html. Prints the medians and the ratios; our time must stay within 1/20 of the
// first's and twice the third's, with the same digest from each.
// Then pages made to hurt, each as large as a fetch lets through (4 MB), digested in a
// process of its own: each must take at most 1 s of processor time and 200 MB of memory.
#include "bench_report.h"
#include "formats/html_digest.h"
#include "formats/html_nesting.h"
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
            met = tolvane::bench::target(false, "hostile page %s: digested", kind) && met;
            continue;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const double processor = figures.value(0).toDouble();
        const long peak_kb = figures.value(1).toLong();
        std::printf("  %-16s processor %6.3f s   peak %6.1f MB   digest %6d characters\n", kind, processor,
            peak_kb / 1024.0, figures.value(2).toInt());
        met = tolvane::bench::target(processor <= 1.0 && peak_kb <= 200 * 1024,
                  "hostile page %s: at most 1 s of processor time and 200 MB", kind)
            && met;
    }
    return met;
}

// The median seconds of `runs` calls of `work`.
template <typename Work> double median_seconds(int runs, Work work)
{
    std::vector<double> times;
    std::size_t sink = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        sink += work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return sink > 0 ? times[static_cast<std::size_t>(runs / 2)] : 0.0;
}

// A Python digest of the same page, run by bench/digest_peers.py in a process of its own.
struct Peer {
    const char* name; // digest_peers.py's name for it
    const char* label;
    double target; // the most our time may be, as a multiple of the peer's; 0: none
};

// The old target against BeautifulSoup's own parser stays; the one that matters is against
// libxml2 through lxml, the fastest HTML parsing Debian offers Python. libxml2's HTML
// parser is not an HTML5 tree builder (it builds other trees for misnested markup, which
// is why the digest uses gumbo), so ours may take up to twice its time, no more.
const Peer peers[] = {
    { "bs4-html.parser", "python3-bs4, html.parser", 1.0 / 20.0 },
    { "bs4-lxml", "python3-bs4, lxml parser", 0.0 },
    { "lxml.html", "python3-lxml, lxml.html", 2.0 },
};

} // namespace

int main(int argc, char** argv)
{
    using tolvane::bench::target;
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "hostile")
        return digest_hostile(argv[2]);
    const QByteArray page = release_notes_page();
    QTemporaryDir dir;
    const QString page_path = dir.filePath(QStringLiteral("release_notes.html"));
    QFile file(page_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
        return 2;
    file.close();

    constexpr int runs = 21;
    constexpr int peer_runs = 5;
    std::vector<double> times;
    QString digest;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        digest = tolvane::digest_of_page(page, "text/html; charset=utf-8");
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    const double ours = times[runs / 2];
    std::printf("release-notes digest of a %.2f MB page (decode, parse, extract)\n",
        static_cast<double>(page.size()) / (1024.0 * 1024.0));
    std::printf("  %-28s %8.2f ms (median of %d)\n", "tolvane (gumbo)", ours * 1000.0, runs);
    {
        // Where our time goes, for whoever wants it shorter.
        const QByteArray utf8 = tolvane::decode_html(page, "text/html; charset=utf-8").toUtf8();
        const std::string_view html(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        const double decode = median_seconds(runs, [&] { return tolvane::decode_html(page).toUtf8().size(); });
        const double cut = median_seconds(runs, [&] { return tolvane::cut_deep_nesting(html).html.size(); });
        const double digest_only = median_seconds(runs, [&] { return tolvane::html_digest(html)->size(); });
        std::printf("  %-28s decode to UTF-8 %.2f ms, nesting cut %.2f ms, parse and extract %.2f ms\n", "  of which",
            decode * 1000.0, cut * 1000.0, (digest_only - cut) * 1000.0);
    }

    // Debian's interpreter, which python3-bs4 and python3-lxml belong to, even when another
    // python3 comes first on the PATH.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    bool met = true;
    for (const Peer& peer : peers) {
        const QString digest_path = dir.filePath(QStringLiteral("%1.txt").arg(QLatin1String(peer.name)));
        QProcess process;
        process.start(python,
            { QStringLiteral(TOLVANE_BENCH_DIR "/digest_peers.py"), QLatin1String(peer.name), page_path,
                QString::number(peer_runs), digest_path });
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::printf("  %-28s FAILED: %s\n", peer.label, process.readAllStandardError().constData());
            met = target(false, "%s ran", peer.label) && met;
            continue;
        }
        const double theirs = process.readAllStandardOutput().trimmed().toDouble();
        QFile peer_digest(digest_path);
        const bool same = peer_digest.open(QIODevice::ReadOnly) && QString::fromUtf8(peer_digest.readAll()) == digest;
        const double ratio = ours / theirs;
        std::printf("  %-28s %8.2f ms (median of %d)   ratio tolvane/peer %.3f (1/%.1f)%s\n", peer.label,
            theirs * 1000.0, peer_runs, ratio, 1.0 / ratio, same ? "" : "   DIGEST DIFFERS");
        if (peer.target > 0)
            met = target(ratio <= peer.target, "digest vs %s: ratio at most %.3g", peer.label, peer.target) && met;
        met = target(same, "digest vs %s: the same digest", peer.label) && met;
    }
    met = hostile_pages(QCoreApplication::applicationFilePath()) && met;
    return met ? 0 : 1;
}
