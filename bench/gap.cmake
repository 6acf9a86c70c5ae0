add_executable(gap gap.cpp)
target_link_libraries(gap PRIVATE tolvane_router)
set_target_properties(gap PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
