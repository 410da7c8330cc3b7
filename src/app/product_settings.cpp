#include "app/product_settings.h"

#include <QtGlobal>

namespace tolvane {

bool site_overridden()
{
    return !qEnvironmentVariableIsEmpty(site_url_variable);
}

QString product_site_url()
{
    QString url = site_overridden() ? qEnvironmentVariable(site_url_variable)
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
