// bench_download: the release archive's download as the program runs it (the stream, the
// ".part" file and the progress dialog's loop of src/app/archive_download), 64 MiB from
// the stand-in site (tolvane-sitesim) on loopback, measured against the line:
//   - at 16 MiB/s the line's time is 4 s: the download's wall time must stay within 1.2 ×
//     that, its processor time under 10 % of its wall time, and its memory flat (peak
//     resident size during it at most 32 MB above the resident size before it);
//   - at full speed (--rate 0) the same download is timed too, for its throughput.
// Prints the figures and exits 1 when a target is missed.
//   scripts/bench download
#include "app/archive_download.h"
#include "bench_report.h"
#include "process_figures.h"
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

using tolvane::bench::status_kb;

constexpr qint64 archive_size = 64 * 1024 * 1024;

double processor_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double wall = 0;
    double processor = 0;
    long growth_kb = 0;
    qint64 bytes = 0;
    bool ok = false;
};

Figures download(const QString& sitesim, int rate_kib, QWidget* window)
{
    Figures figures;
    QProcess site;
    site.start(sitesim,
        { QStringLiteral("--archive-size"), QString::number(archive_size), QStringLiteral("--rate"),
            QString::number(rate_kib) });
    if (!site.waitForReadyRead(20000)) {
        std::fprintf(stderr, "bench_download: tolvane-sitesim did not start\n");
        return figures;
    }
    const QString url = QString::fromUtf8(site.readLine()).trimmed().section(QLatin1Char(' '), 1);
    tolvane::ArchiveStream stream(QUrl(url + QStringLiteral("/dl/Brenmor_1.1.0.zip")),
        { tolvane::Milliseconds(15000), tolvane::Milliseconds(30000) }, true);
    tolvane::bench::reset_peak();
    const long before_kb = status_kb("VmRSS:");
    const double before_processor = processor_seconds();
    QElapsedTimer wall;
    wall.start();
    try {
        stream.open();
        tolvane::QtDialogs dialogs(window);
        const qint64 step = tolvane::progress_step(stream.total_size());
        const auto progress = dialogs.progress(QStringLiteral("下载进度"), QStringLiteral("下载中..."),
            QStringLiteral("取消"), static_cast<int>(stream.total_size() / step), [&stream] { stream.abort(); });
        tolvane::PartialArchive archive(QStringLiteral("Brenmor_1.1.0.zip"));
        figures.ok = tolvane::download_archive(stream, archive, *progress, step, figures.bytes);
        archive.commit();
        progress->close();
    } catch (const tolvane::Error& failure) {
        std::fprintf(stderr, "bench_download: %s\n", failure.what());
        figures.ok = false;
    }
    figures.wall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    figures.processor = processor_seconds() - before_processor;
    figures.growth_kb = status_kb("VmHWM:") - before_kb;
    site.kill();
    site.waitForFinished();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString sitesim = QStringLiteral(TOLVANE_SITESIM);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QMainWindow window;
    window.show();

    constexpr int rate_kib = 16 * 1024;
    const double line = static_cast<double>(archive_size) / (rate_kib * 1024.0);
    const Figures paced = download(sitesim, rate_kib, &window);
    const Figures full = download(sitesim, 0, &window);

    std::printf("64 MiB archive from tolvane-sitesim, 1024-byte chunks through the progress dialog\n");
    std::printf("  at 16 MiB/s: line %.2f s, download %.2f s = %.2f x line\n", line, paced.wall, paced.wall / line);
    std::printf(
        "               processor %.2f s = %.1f %% of wall\n", paced.processor, 100.0 * paced.processor / paced.wall);
    std::printf("               peak memory +%.1f MB\n", paced.growth_kb / 1024.0);
    std::printf("  full speed:  %.2f s (%.0f MiB/s), processor %.2f s, peak memory +%.1f MB%s\n", full.wall,
        64.0 / full.wall, full.processor, full.growth_kb / 1024.0, full.ok ? "" : "  (FAILED)");
    using tolvane::bench::target;
    const bool wall_met
        = target(paced.ok && paced.wall <= 1.2 * line, "download at 16 MiB/s: wall time at most 1.2 x the line's");
    const bool processor_met = target(
        paced.ok && paced.processor <= 0.10 * paced.wall, "download at 16 MiB/s: processor time under 10 %% of wall");
    const bool memory_met = target(
        paced.ok && paced.growth_kb <= 32 * 1024, "download at 16 MiB/s: peak memory at most 32 MB above start");
    const bool full_met = target(full.ok, "download at full speed: complete");
    return wall_met && processor_met && memory_met && full_met ? 0 : 1;
}
