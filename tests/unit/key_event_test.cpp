// The one-place key-event slot.
#include <gtest/gtest.h>

#include "key_event.h"

namespace {

pressedKey staticSlot;  // like lastPressedKey: zeroed, then constructed

TEST(KeySlot, StartsIdleWithZeroFields)
{
    EXPECT_FALSE(staticSlot.pending);
    EXPECT_EQ(staticSlot.action, 0);
    EXPECT_EQ(staticSlot.key, 0);
    EXPECT_EQ(staticSlot.scancode, 0);
    EXPECT_EQ(staticSlot.mods, 0);
}

TEST(KeySlot, KeyTrackStoresTheWholeEventAndMarksItPending)
{
    lastPressedKey.pending = false;
    keyTrack(nullptr, 65, 38, 1, 0x0001);
    EXPECT_TRUE(lastPressedKey.pending);
    EXPECT_EQ(lastPressedKey.key, 65);
    EXPECT_EQ(lastPressedKey.scancode, 38);
    EXPECT_EQ(lastPressedKey.action, 1);
    EXPECT_EQ(lastPressedKey.mods, 0x0001);
}

TEST(KeySlot, TheLastWriterWinsWhetherOrNotTheSlotWasConsumed)
{
    keyTrack(nullptr, 65, 38, 1, 0);
    keyTrack(nullptr, 65, 38, 0, 0);  // the release of the same key, same poll
    EXPECT_TRUE(lastPressedKey.pending);
    EXPECT_EQ(lastPressedKey.action, 0) << "the press should have been replaced";

    lastPressedKey.pending = false;  // a consumer handled it
    keyTrack(nullptr, 257, 36, 2, 0);
    EXPECT_TRUE(lastPressedKey.pending);
    EXPECT_EQ(lastPressedKey.key, 257);
    EXPECT_EQ(lastPressedKey.action, 2);
    EXPECT_EQ(lastPressedKey.mods, 0) << "no field survives from the earlier event";
}

}  // namespace
