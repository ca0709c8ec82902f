// The module marker, through the umbrella header a client includes.
#include <gtest/gtest.h>

#include "VyxTesHLRUtilities.h"

namespace {

TEST(VyxTesHLRUtilitiesTest, MarkerNamesTheModuleAndAnswersOne) {
  EXPECT_EQ(TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities(), 1);
  EXPECT_EQ(TREVANOQ_WOFT_INTERNAL_VyxTesHLRUtilities(), 1) << "the same answer every time";
}

}  // namespace
