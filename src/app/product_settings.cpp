#include "app/product_settings.h"

namespace tolvane {

bool site_overridden(const Environment& environment)
{
    return !environment.settings.site_url.empty();
}

QString product_site_url(const Environment& environment)
{
    QString url = site_overridden(environment) ? QString::fromStdString(environment.settings.site_url)
                                               : QStringLiteral("https://") + product_site_host();
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

QString product_version()
{
    return QStringLiteral(TOLVANE_VERSION);
}

QString product_site_host()
{
    return QStringLiteral(TOLVANE_SITE_HOST);
}

QString wechat_contact()
{
    return QStringLiteral(TOLVANE_WECHAT_CONTACT);
}

} // namespace tolvane
