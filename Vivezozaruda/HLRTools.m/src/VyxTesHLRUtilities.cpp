/*
 * Defines a single function that takes no arguments and returns 1.
 */
#include "VyxTesHLRUtilitiesMarker.h"

int TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities(void) {
  return 1;
}
