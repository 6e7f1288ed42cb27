// A real GL context for tests that draw: a hidden SDL window with a
// compatibility-profile context, made current for the test's duration.
// Tests derive their fixture from GlTest; without a display they are skipped.
#pragma once
#include <gtest/gtest.h>

namespace testenv {

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Width and height of the window's drawable, in pixels.
    static constexpr int kSize = 64;
    // A fixture may ask for another size before SetUp.
    int width_ = kSize, height_ = kSize;
    void* window_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace testenv
