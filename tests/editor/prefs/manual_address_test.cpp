#include "editor/prefs/ManualAddress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Larkvane;

namespace {

TEST(ManualAddress, FileAddressOfTheBundledManual)
{
    EXPECT_EQ(manualPathForModule("/home/u/.vst3/KVX7.vst3/Contents/x86_64-linux/KVX7.so"),
              std::filesystem::path("/home/u/.vst3/KVX7.vst3/Contents/Resources/manual.html"));
    EXPECT_EQ(fileAddress("/home/a b/K\xC3\xA9%#?.html"), "file:///home/a%20b/K%C3%A9%25%23%3F.html");
    EXPECT_EQ(fileAddress("relative/manual.html"), "");
    EXPECT_EQ(fileAddress(""), "");
    EXPECT_EQ(manualAddress().rfind("file:///", 0), 0u);
    EXPECT_NE(manualAddress().find("/Resources/manual.html"), std::string::npos);
}

} // namespace
