# The window's first paint against a minimal Qt 5 window, under an X server with the DAMAGE
# extension (Xvfb): scripts/bench first_paint runs bench_first_paint in xvfb-run.
if(NOT TOLVANE_WITH_QT OR NOT TARGET tolvane-sitesim OR WIN32)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB_DAMAGE IMPORTED_TARGET xcb xcb-damage)
if(NOT XCB_DAMAGE_FOUND)
  message(STATUS "bench_first_paint needs libxcb-damage0-dev: not built")
  return()
endif()
find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)
add_executable(bench_first_paint_minimal ${CMAKE_CURRENT_LIST_DIR}/first_paint_minimal.cpp)
target_link_libraries(bench_first_paint_minimal PRIVATE tolvane_ui Qt5::Widgets)
tolvane_warnings(bench_first_paint_minimal)
add_executable(bench_first_paint ${CMAKE_CURRENT_LIST_DIR}/first_paint_bench.cpp)
target_link_libraries(bench_first_paint PRIVATE PkgConfig::XCB_DAMAGE)
target_compile_definitions(bench_first_paint PRIVATE
  TOLVANE_PROGRAM="$<TARGET_FILE:tolvane>"
  TOLVANE_MINIMAL_WINDOW="$<TARGET_FILE:bench_first_paint_minimal>"
  TOLVANE_SITESIM="$<TARGET_FILE:tolvane-sitesim>"
  TOLVANE_ASSETS="${PROJECT_SOURCE_DIR}/assets")
add_dependencies(bench_first_paint tolvane bench_first_paint_minimal tolvane-sitesim)
tolvane_warnings(bench_first_paint)
