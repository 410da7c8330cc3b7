// bench_digest: the release-notes digest of a 1 MB and a 4 MB page (decode, parse,
// extract), against Python peers doing the same extraction on the same page in the same
// run (bench/digest_peers.py): BeautifulSoup with html.parser and with the lxml parser
// (1 MB page), and lxml.html (both pages). Prints the medians, wall-clock and processor
// time, and the ratios; our processor and wall-clock time must stay within 1/20 of the
// first's and 1/10 of lxml.html's, with the same digest from each, and the same digest as
// the parse of the whole page.
// Then pages made to hurt, each as large as a fetch lets through (4 MB), digested in a
// process of its own: each must take at most 1 s of processor time and 200 MB of memory,
// and give the whole page's digest.
#include "bench_report.h"
#include "digest_pages.h"
#include "formats/html_digest.h"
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
#include <string>
#include <vector>

namespace {

using tolvane::bench::status_kb;

QByteArray bytes_of(const std::string& text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// In a child process: digests one hostile page; prints processor seconds, peak KB, the
// digest's length and whether it is the whole page's.
int digest_hostile(const QByteArray& kind)
{
    const QByteArray page = bytes_of(tolvane::bench::hostile_page(kind.toStdString(), 4 * 1024 * 1024));
    const std::clock_t start = std::clock();
    const QString digest = tolvane::digest_of_page(page, "text/html; charset=utf-8");
    const double processor = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const long peak = status_kb("VmHWM:");
    const auto whole = tolvane::html_digest_of_whole_page(std::string_view(page.constData(), page.size()));
    const bool same = whole && QString::fromStdString(*whole) == digest;
    std::printf("%.6f %ld %d %d\n", processor, peak, static_cast<int>(digest.size()), same ? 1 : 0);
    return 0;
}

bool hostile_pages(const QString& self)
{
    bool met = true;
    std::printf("pages made to hurt, 4 MB each, one process each (targets 1 s, 200 MB, the whole page's digest):\n");
    for (const std::string_view kind : tolvane::bench::hostile_kinds) {
        const QString name = QString::fromLatin1(kind.data(), static_cast<int>(kind.size()));
        const QByteArray label = name.toLatin1();
        QProcess child;
        child.start(self, { QStringLiteral("hostile"), name });
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::printf("  %-16s FAILED\n", label.constData());
            met = tolvane::bench::target(false, "hostile page %s: digested", label.constData()) && met;
            continue;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const double processor = figures.value(0).toDouble();
        const long peak_kb = figures.value(1).toLong();
        const bool same = figures.value(3) == "1";
        std::printf("  %-16s processor %6.3f s   peak %6.1f MB   digest %6d characters%s\n", label.constData(),
            processor, peak_kb / 1024.0, figures.value(2).toInt(), same ? "" : "   NOT THE WHOLE PAGE'S DIGEST");
        met = tolvane::bench::target(processor <= 1.0 && peak_kb <= 200 * 1024,
                  "hostile page %s: at most 1 s of processor time and 200 MB", label.constData())
            && met;
        met = tolvane::bench::target(same, "hostile page %s: the whole page's digest", label.constData()) && met;
    }
    return met;
}

struct Times {
    double wall = 0; // seconds, median
    double processor = 0;
};

// The medians of `runs` calls of `work`.
template <typename Work> Times median_times(int runs, Work work)
{
    std::vector<double> wall;
    std::vector<double> processor;
    std::size_t sink = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t start_clock = std::clock();
        sink += work();
        processor.push_back(static_cast<double>(std::clock() - start_clock) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(processor.begin(), processor.end());
    const auto middle = static_cast<std::size_t>(runs / 2);
    return sink > 0 ? Times { wall[middle], processor[middle] } : Times {};
}

// A Python digest of the same page, run by bench/digest_peers.py in a process of its own.
struct Peer {
    const char* name; // digest_peers.py's name for it
    const char* label;
    double target; // the most our time may be, as a multiple of the peer's
    bool large_page_too; // also run on the 4 MB page
};

// BeautifulSoup's own parser is the old peer; the one that matters is libxml2 through
// lxml, the fastest HTML parsing Debian offers Python. libxml2's HTML parser is not an
// HTML5 tree builder (it builds other trees for misnested markup, which is why the digest
// uses gumbo), and it parses the whole page; ours parses what the digest shows.
const Peer peers[] = {
    { "bs4-html.parser", "python3-bs4, html.parser", 1.0 / 20.0, false },
    { "bs4-lxml", "python3-bs4, lxml parser", 0.0, false },
    { "lxml.html", "python3-lxml, lxml.html", 1.0 / 10.0, true },
};

} // namespace

int main(int argc, char** argv)
{
    using tolvane::bench::target;
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "hostile")
        return digest_hostile(argv[2]);
    QTemporaryDir dir;
    // Debian's interpreter, which python3-bs4 and python3-lxml belong to, even when another
    // python3 comes first on the PATH.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    constexpr int runs = 21;
    constexpr int peer_runs = 5;
    bool met = true;
    for (const std::size_t size : { std::size_t { 1000 * 1024 }, std::size_t { 4000 * 1024 } }) {
        const bool large = size > 1000 * 1024;
        const QByteArray page = bytes_of(tolvane::bench::release_notes_page(size));
        const QString page_path = dir.filePath(QStringLiteral("release_notes_%1.html").arg(size));
        QFile file(page_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size())
            return 2;
        file.close();

        QString digest;
        const Times ours = median_times(runs, [&] {
            digest = tolvane::digest_of_page(page, "text/html; charset=utf-8");
            return static_cast<std::size_t>(digest.size());
        });
        const double mb = static_cast<double>(page.size()) / (1024.0 * 1024.0);
        std::printf("release-notes digest of a %.2f MB page (decode, parse, extract), median of %d\n", mb, runs);
        std::printf("  %-28s %8.3f ms wall-clock   %8.3f ms processor\n", "tolvane (gumbo)", ours.wall * 1000.0,
            ours.processor * 1000.0);
        {
            // What the early stop saves, and the check that it changes nothing.
            const std::string_view html(page.constData(), static_cast<std::size_t>(page.size()));
            const auto whole = tolvane::html_digest_of_whole_page(html);
            const Times whole_time = median_times(5, [&] { return tolvane::html_digest_of_whole_page(html)->size(); });
            std::printf("  %-28s %8.3f ms wall-clock   %8.3f ms processor (parsing the whole page)\n", "",
                whole_time.wall * 1000.0, whole_time.processor * 1000.0);
            const bool same = whole && QString::fromStdString(*whole) == digest;
            met = target(same, "digest of the %.0f MB page: the same as the whole page's", mb) && met;
        }

        for (const Peer& peer : peers) {
            if (large && !peer.large_page_too)
                continue;
            const QString digest_path
                = dir.filePath(QStringLiteral("%1-%2.txt").arg(QLatin1String(peer.name)).arg(size));
            QProcess process;
            process.start(python,
                { QStringLiteral(TOLVANE_BENCH_DIR "/digest_peers.py"), QLatin1String(peer.name), page_path,
                    QString::number(peer_runs), digest_path });
            if (!process.waitForFinished(600000) || process.exitCode() != 0) {
                std::printf("  %-28s FAILED: %s\n", peer.label, process.readAllStandardError().constData());
                met = target(false, "%s ran", peer.label) && met;
                continue;
            }
            const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
            const Times theirs { figures.value(0).toDouble(), figures.value(1).toDouble() };
            QFile peer_digest(digest_path);
            const bool same
                = peer_digest.open(QIODevice::ReadOnly) && QString::fromUtf8(peer_digest.readAll()) == digest;
            const double wall_ratio = ours.wall / theirs.wall;
            const double processor_ratio = ours.processor / theirs.processor;
            std::printf("  %-28s %8.3f ms wall-clock   %8.3f ms processor   ratios tolvane/peer 1/%.1f, 1/%.1f%s\n",
                peer.label, theirs.wall * 1000.0, theirs.processor * 1000.0, 1.0 / wall_ratio, 1.0 / processor_ratio,
                same ? "" : "   DIGEST DIFFERS");
            if (peer.target > 0) {
                met = target(wall_ratio <= peer.target, "digest of the %.0f MB page vs %s, wall-clock: at most 1/%.0f",
                          mb, peer.label, 1.0 / peer.target)
                    && met;
                met = target(processor_ratio <= peer.target,
                          "digest of the %.0f MB page vs %s, processor: at most 1/%.0f", mb, peer.label,
                          1.0 / peer.target)
                    && met;
            }
            met = target(same, "digest of the %.0f MB page vs %s: the same digest", mb, peer.label) && met;
        }
    }
    met = hostile_pages(QCoreApplication::applicationFilePath()) && met;
    return met ? 0 : 1;
}
