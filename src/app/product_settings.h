#pragma once
// Settings of the product as a whole, fixed at build time (the project's version and the
// CMake cache variables TOLVANE_SITE_HOST and TOLVANE_WECHAT_CONTACT), and the product
// site's address, which the environment's settings may replace (TOLVANE_SITE_URL, e.g.
// "http://127.0.0.1:8080", for tests and the demo).
#include "engine/environment.h"

#include <QString>

namespace tolvane {

// "1.0.0": the version this build is, as the window title and the update check show it.
QString product_version();
// "https://{host}", or the environment's site address, without a trailing slash.
QString product_site_url(const Environment& environment);
// The product site's host name as built, for the about box.
QString product_site_host();
// The maker's WeChat contact ID.
QString wechat_contact();
// Whether the environment names a site address of its own.
bool site_overridden(const Environment& environment);

} // namespace tolvane
