#pragma once
// Settings of the product as a whole, fixed at build time (the project's version and the
// CMake cache variables TOLVANE_SITE_HOST and TOLVANE_WECHAT_CONTACT). The environment variable TOLVANE_SITE_URL
// (e.g. "http://127.0.0.1:8080") replaces the site's address for tests and the demo.
#include <QString>

namespace tolvane {

inline constexpr const char* site_url_variable = "TOLVANE_SITE_URL";

// "1.0.0": the version this build is, as the window title and the update check show it.
QString product_version();
// "https://{host}", or the override, without a trailing slash.
QString product_site_url();
// The product site's host name as built, for the about box.
QString product_site_host();
// The maker's WeChat contact ID.
QString wechat_contact();
// Whether TOLVANE_SITE_URL is set.
bool site_overridden();

} // namespace tolvane
