// The dynamics library for a race suite: started once per test binary with
// one world and its contact group, and closed at the end.  A misuse that the
// library would end the process for throws instead, so the test fails with
// the library's message.
#pragma once
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "race/world.h"

namespace dynamics_env {

[[noreturn]] inline void throw_failure(const char* message) {
    throw std::runtime_error(std::string("dynamics library: ") + message);
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        world_set_dynamics_failure_hook(throw_failure);
        ASSERT_EQ(world_init_dynamics(), 1);
        world_create();
    }
    void TearDown() override {
        world_destroy();
        world_close_dynamics();
        world_set_dynamics_failure_hook(nullptr);
    }
};

inline ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace dynamics_env
