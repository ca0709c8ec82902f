# Finds VyxMathematics, the geometry kernel of the suite, as the target
# VyxMathematics::VyxMathematics. VyxHLRFindSibling.cmake says where it looks,
# <Name>_ROOT among them.
include(${CMAKE_CURRENT_LIST_DIR}/VyxHLRFindSibling.cmake)
vyxhlr_find_sibling(VyxMathematics HEADERS VyxError.h VyxQelMemory.h VyxMathDebug.h)
