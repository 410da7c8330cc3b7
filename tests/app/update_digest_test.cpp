// The run pane's initial text: the release-notes digest that the real services fetch from
// the product site (here a stand-in on loopback) while the window is built.
#include "app/product_settings.h"
#include "app_harness.h"
#include "loopback_server.h"
#include "ui/configurator_view.h"
#include "ui/system_services.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::AppHarness;
using test::SiteRoutes;

const QString banner = QStringLiteral("********** Tolvane **********");

class RunPaneDigest : public ::testing::Test {
protected:
    // The window built with the program's own digest function.
    QString initial_pane_text()
    {
        harness.release_notes_digest = system_services(harness.environment, harness.dialogs).release_notes_digest;
        harness.start_up();
        // The window is there at once; the release notes follow.
        QDeadlineTimer deadline(10000);
        while (harness.pane_text().count(banner) < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString text = harness.pane_text();
        // Start-up appends its save line after the initial text.
        return text.left(text.lastIndexOf(banner) + banner.size());
    }

    RunPaneDigest() { harness.environment.settings.site_url = (site.server.url() + "/").toStdString(); }

    SiteRoutes site;
    AppHarness harness;
};

TEST_F(RunPaneDigest, DigestBetweenTheBanners)
{
    site.serve("/tolvane_update_note/", 200,
        "<html><body><div class=\"entry-content\"><h4>1.1.0</h4><p>修复 <b>闪退</b></p></div></body></html>",
        "Content-Type: text/html; charset=utf-8\r\n");
    EXPECT_EQ(initial_pane_text(), banner + "\n\n1.1.0\n修复闪退\n闪退\n\n" + banner);
}

TEST_F(RunPaneDigest, EmptyDigestAndFailureTexts)
{
    site.serve("/tolvane_update_note/", 200, "<html><body><div id=\"content\"><span>x</span></div></body></html>");
    EXPECT_EQ(initial_pane_text(), banner + "\n\n\n" + banner);

    site.serve("/tolvane_update_note/", 200, "<html><body><p>no container</p></body></html>");
    EXPECT_EQ(initial_pane_text(), banner + QStringLiteral("\n无法找到主要内容。\n\n") + banner);

    site.serve("/tolvane_update_note/", 404, "<div class=\"entry-content\"><p>x</p></div>");
    const QString failed = initial_pane_text();
    EXPECT_TRUE(failed.startsWith(banner + QStringLiteral("\n请求失败："))) << failed.toStdString();
    EXPECT_TRUE(failed.endsWith(QStringLiteral("\n\n") + banner));
}

TEST_F(RunPaneDigest, ReleaseNotesAddressIsOnTheProductSite)
{
    EXPECT_EQ(ConfiguratorView::release_notes_url(harness.environment),
        QString::fromLatin1(site.server.url("/tolvane_update_note/")));
    Environment product_site = harness.environment;
    product_site.settings.site_url.clear();
    EXPECT_EQ(ConfiguratorView::release_notes_url(product_site),
        QStringLiteral("https://") + product_site_host() + QStringLiteral("/tolvane_update_note/"));
}

} // namespace
} // namespace tolvane
