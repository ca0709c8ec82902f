# GoogleTest for the test programs, as a system dependency: its headers are
# SYSTEM include folders, so the strict warning set applies to the project's
# own test code only. Defines GTest::gtest, GTest::gtest_main and GTest::gmock
# for the whole project.

include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  # Built for the target from the distribution's sources.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest 1.11 and later name its targets GTest:: itself.
  foreach(gtest_target gtest gtest_main gmock)
    if(NOT TARGET GTest::${gtest_target})
      add_library(GTest::${gtest_target} ALIAS ${gtest_target})
    endif()
  endforeach()
else()
  # Imported targets: their include folders are SYSTEM already.
  find_package(GTest REQUIRED GLOBAL)
endif()
