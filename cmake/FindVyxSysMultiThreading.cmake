# Finds VyxSysMultiThreading, the thread library of the suite, as the target
# VyxSysMultiThreading::VyxSysMultiThreading. VyxHLRFindSibling.cmake says where it looks,
# <Name>_ROOT among them.
include(${CMAKE_CURRENT_LIST_DIR}/VyxHLRFindSibling.cmake)
vyxhlr_find_sibling(VyxSysMultiThreading HEADERS VyxThreads.h)
