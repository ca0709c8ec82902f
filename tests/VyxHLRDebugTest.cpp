// The debug-setting readers over the stand-in kernel's VyxMathDebug.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VyxHLRDebug.h"
#include "VyxKernelFixture.h"
#include "VyxMathematicsTestSupport.h"

namespace {

namespace Kernel = VyxMathTestSupport;
using Kernel::DebugOnlyAnswer;

const char* const settingName = "VYXHLR_TEST_DEBUG_SETTING";
constexpr int fallback = 5;

// Sets a process environment variable for its scope.
class EnvironmentVariable {
public:
  EnvironmentVariable(const char* name, const char* value) : _Name(name) { Set(value); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
  ~EnvironmentVariable() { Set(nullptr); }

private:
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(_Name.c_str(), value == nullptr ? "" : value);
#else
    if (value == nullptr) {
      unsetenv(_Name.c_str());
    } else {
      setenv(_Name.c_str(), value, 1);
    }
#endif
  }

  std::string _Name;
};

class VyxHLRDebugTest : public VyxKernelTest {};

// Which of the kernel's members each reader consults, by the mode the kernel
// is in: the flag spares GetDebugOnly; out of debug mode nothing is looked up.
TEST_F(VyxHLRDebugTest, DebugModeDecidesAndOnlyTheNeededKernelMembersAreAsked) {
  struct Case {
    const char* name;
    short flag;
    bool debugMode;
    DebugOnlyAnswer answer;
    std::uint64_t getDebugOnlyCalls;  // per reader call
  };
  const Case cases[] = {
      {"flag set, no debug object", 1, true, DebugOnlyAnswer::Null, 0},
      {"negative flag, no debug object", -3, true, DebugOnlyAnswer::Null, 0},
      {"flag set and a debug object", 1, true, DebugOnlyAnswer::Object, 0},
      {"flag zero and a debug object", 0, true, DebugOnlyAnswer::Object, 1},
      {"flag zero and no debug object", 0, false, DebugOnlyAnswer::Null, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kernel::Reset();
    Kernel::SetOnceForGetEnv(c.flag);
    Kernel::SetDebugOnlyAnswer(c.answer);
    Kernel::SetSetting(settingName, "11");
    const std::uint64_t lookups = c.debugMode ? 1 : 0;

    EXPECT_EQ(VyxHLRDebugInit(settingName, fallback), c.debugMode ? 11 : fallback);
    EXPECT_EQ(Kernel::GetDebugOnlyCallCount(), c.getDebugOnlyCalls);
    EXPECT_EQ(Kernel::StringGetEnvCallCount(), lookups);

    const char* text = VyxHLRDebugGetString(settingName);
    if (c.debugMode) {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, "11");
      EXPECT_STREQ(Kernel::LastStringGetEnvName().text, settingName);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    EXPECT_EQ(Kernel::GetDebugOnlyCallCount(), 2 * c.getDebugOnlyCalls);
    EXPECT_EQ(Kernel::StringGetEnvCallCount(), 2 * lookups);
  }
}

// Nothing is cached: each call sees what the kernel holds at that moment.
TEST_F(VyxHLRDebugTest, EveryCallAsksTheKernelAgain) {
  Kernel::SetOnceForGetEnv(0);
  Kernel::SetDebugOnlyAnswer(DebugOnlyAnswer::Object);
  Kernel::SetSetting(settingName, "1");
  EXPECT_EQ(VyxHLRDebugInit(settingName, fallback), 1);
  Kernel::SetSetting(settingName, "2");
  EXPECT_EQ(VyxHLRDebugInit(settingName, fallback), 2);
  Kernel::SetDebugOnlyAnswer(DebugOnlyAnswer::Null);
  EXPECT_EQ(VyxHLRDebugInit(settingName, fallback), fallback);
  EXPECT_EQ(VyxHLRDebugGetString(settingName), nullptr);
}

// atoi's reading, with values beyond the int range saturating.
TEST_F(VyxHLRDebugTest, IntegerReadingOfTheSettingsText) {
  struct Case {
    const char* text;  // null: no such setting
    int expected;
  };
  const Case cases[] = {
      {"42", 42},
      {"  -17x", -17},
      {"+8", 8},
      {"a1", 0},
      {"", 0},
      {nullptr, fallback},
      {"\t\n\v\f\r 7", 7},
      {"007", 7},
      {"12 34", 12},
      {"+-3", 0},
      {"- 3", 0},
      {"-", 0},
      {"-0", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999", INT_MIN},
      {"000000000000000000000000042", 42},
  };
  Kernel::SetOnceForGetEnv(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(missing)" : std::string("\"") + c.text + "\"");
    Kernel::SetSetting(settingName, c.text);
    EXPECT_EQ(VyxHLRDebugInit(settingName, fallback), c.expected);
  }
}

// The text is the kernel's own (here: the environment's), neither copied nor
// replaced; a missing setting gives null.
TEST_F(VyxHLRDebugTest, StringIsTheKernelsOwnPointer) {
  Kernel::SetOnceForGetEnv(1);
  {
    const EnvironmentVariable variable(settingName, "some text");
    const char* own = std::getenv(settingName);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(VyxHLRDebugGetString(settingName), own);
    EXPECT_EQ(VyxHLRDebugInit(settingName, fallback), 0);
  }
  EXPECT_EQ(VyxHLRDebugGetString(settingName), nullptr);
  EXPECT_EQ(VyxHLRDebugInit(settingName, fallback), fallback);
}

}  // namespace
