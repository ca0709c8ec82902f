# Finds VyxTechTools, the tools library of the suite, as the target
# VyxTechTools::VyxTechTools. VyxHLRFindSibling.cmake says where it looks,
# <Name>_ROOT among them.
include(${CMAKE_CURRENT_LIST_DIR}/VyxHLRFindSibling.cmake)
vyxhlr_find_sibling(VyxTechTools HEADERS VyxTechTimer.h)
