# pelo7-probe: the README's main command (scripts/probe runs it).
add_executable(pelo7-probe ${CMAKE_CURRENT_LIST_DIR}/probe.cpp ${CMAKE_CURRENT_LIST_DIR}/probe_draw.cpp)
target_include_directories(pelo7-probe PRIVATE ${CMAKE_SOURCE_DIR})
pelo7_link_sim_loader(pelo7-probe pelo7_sim_loader)
