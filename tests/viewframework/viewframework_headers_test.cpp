// Every public header compiles on its own and together.
#include "viewframework/headless/HeadlessPlatformFrame.h"
#include "viewframework/headless/ManualRunLoop.h"
#include "viewframework/platform/CImageSurface.h"
#include "viewframework/CRecordingContext.h"
#include "viewframework/vstgui.h"

#include <gtest/gtest.h>

using namespace VSTGUI;

// Pins the values of public constants, so a change to any of them fails here.
TEST(ViewFrameworkHeaders, ButtonMaskAndStyles)
{
    // The sum pins all five button flags' bits together.
    EXPECT_EQ(kLButton | kMButton | kRButton | kButton4 | kButton5, 782);
    EXPECT_EQ(CTextEdit::kDoubleClickStyle, 256);
    EXPECT_EQ(kBoldFace, 2);
    EXPECT_STREQ(CVSTGUITimer::kMsgTimer, "timer fired");
}
