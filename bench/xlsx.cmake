# The reply workbook's lookup against python3-openpyxl (read_only=True) and a streaming
# reader on zipfile and lxml's iterparse (bench/xlsx_peers.py) on the same files, and
# workbooks made to cost memory or time; bench/xlsx_compare.py runs it: scripts/bench xlsx_lookup
if(NOT TOLVANE_WITH_QT)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
add_executable(xlsx_lookup_bench ${CMAKE_CURRENT_LIST_DIR}/xlsx_lookup_bench.cpp)
target_link_libraries(xlsx_lookup_bench PRIVATE tolvane_engine PkgConfig::XLSXWRITER)
# The lookup uses nothing of Qt; without this the bench would load Qt and its memory
# figures would carry Qt's start-up cost, which the program's lookup never pays again.
target_link_options(xlsx_lookup_bench PRIVATE -Wl,--as-needed)
tolvane_warnings(xlsx_lookup_bench)
