/*
 * After a reset, a fake 5 ms sleep leaves the tick count at 5.
 */
#include <gtest/gtest.h>
#include "fake_platform.h"
TEST(Smoke, Clock) { fake::Reset(); platform::Sleep(5); EXPECT_EQ(platform::TickCount(), 5u); }
