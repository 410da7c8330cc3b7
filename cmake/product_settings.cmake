# Build settings of the product. The site host can be overridden at run time with the
# environment variable TOLVANE_SITE_URL (tests and the demo point it at loopback).
set(TOLVANE_SITE_HOST "www.tolvane.com" CACHE STRING "Host name of the product site (help pages, release notes, updates)")
set(TOLVANE_WECHAT_CONTACT "tolvane_service" CACHE STRING "The maker's WeChat contact ID shown in the about box")
