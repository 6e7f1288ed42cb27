// A dynamics world for the length of one test suite: the game suites that
// step races need it, the others in the same binary must not have one.
#pragma once
#include <gtest/gtest.h>

#include "race/world.h"

namespace world_suite {

template <class Base = ::testing::Test>
class WithWorld : public Base {
protected:
    static void SetUpTestSuite() {
        world_init_dynamics();
        world_create();
    }
    static void TearDownTestSuite() {
        world_destroy();
        world_close_dynamics();
    }
};

}  // namespace world_suite
