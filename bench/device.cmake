# Benchmarks of the device layer (configure with -DTOLVANE_BENCH=ON):
#   device_xpath_bench   the passes' XPath queries over a 60 kB chat-list tree, against
#                        python3-lxml on the same tree and queries; prints the ratios.
#   device_adb_bench     a shell round trip through the adb server from our client,
#                        against the adb program and the Node client @devicefarmer/adbkit
#                        on the same device (needs a device; see bench/device_adb_bench.cpp).
add_executable(device_xpath_bench ${CMAKE_CURRENT_LIST_DIR}/device_xpath_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/device_chat_list.cpp)
target_link_libraries(device_xpath_bench PRIVATE tolvane_device)
target_compile_definitions(device_xpath_bench PRIVATE TOLVANE_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
tolvane_warnings(device_xpath_bench)

add_executable(device_adb_bench ${CMAKE_CURRENT_LIST_DIR}/device_adb_bench.cpp)
target_link_libraries(device_adb_bench PRIVATE tolvane_device)
target_compile_definitions(device_adb_bench PRIVATE TOLVANE_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
tolvane_warnings(device_adb_bench)
