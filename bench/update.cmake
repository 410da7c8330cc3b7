# The release-notes digest of a 1 MB page against BeautifulSoup (html.parser and lxml) and
# lxml.html doing the same extraction, measured in the same run (bench/digest_peers.py),
# and 4 MB pages made to hurt: scripts/bench digest
if(TOLVANE_WITH_QT)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
  add_executable(bench_digest ${CMAKE_CURRENT_LIST_DIR}/digest_bench.cpp)
  target_link_libraries(bench_digest PRIVATE tolvane_update)
  target_compile_definitions(bench_digest PRIVATE TOLVANE_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
  tolvane_warnings(bench_digest)
  add_custom_target(bench-digest COMMAND bench_digest DEPENDS bench_digest USES_TERMINAL)
endif()
# The release archive's download (64 MiB from tolvane-sitesim at 16 MiB/s and at full
# speed) through the program's own download loop and progress dialog:
# scripts/bench download
if(TOLVANE_WITH_QT AND TARGET tolvane-sitesim)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)
  add_executable(bench_download ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
  target_link_libraries(bench_download PRIVATE tolvane_ui Qt5::Widgets)
  target_compile_definitions(bench_download PRIVATE TOLVANE_SITESIM="$<TARGET_FILE:tolvane-sitesim>")
  add_dependencies(bench_download tolvane-sitesim)
  tolvane_warnings(bench_download)
endif()
