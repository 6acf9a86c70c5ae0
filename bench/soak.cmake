add_executable(soak soak.cpp)
target_link_libraries(soak PRIVATE tolvane_ui)
set_target_properties(soak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
