find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(history_bench history_bench.cpp)
target_link_libraries(history_bench PRIVATE tolvane_ui tolvane_history PkgConfig::SQLITE3 Qt6::Test)
set_target_properties(history_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
