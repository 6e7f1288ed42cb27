// Suites that build bikes: the dynamics library (dynamics_env.h) and a data
// folder holding the bike collision shapes, written by the data generator's
// own shape code into a temporary RT_HOME.  Meshes and textures are absent,
// so those parts load as missing.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "resources/fs.h"
#include "tests/race/dynamics_env.h"
#include "tests/support/testenv.h"
// The generator's shape code, compiled into the suite so the suite does not
// depend on a generated data folder.
#include "tools/mkdata/bike_shapes.cpp"

namespace bike_env {

struct Folders {
    testenv::TempDir data;
    testenv::TempDir user;
};

inline std::unique_ptr<Folders> folders;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        folders = std::make_unique<Folders>();
        mkdata_bike_shapes(folders->data.path());
        testenv::set_env("RT_HOME", folders->data.path().c_str());
        testenv::set_env("XDG_DATA_HOME", folders->user.path().c_str());
        fs_reset();
    }
    void TearDown() override {
        fs_reset();
        folders.reset();
    }
};

inline ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace bike_env
