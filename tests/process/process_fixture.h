// A scratch folder for each test, and the driver started with scripts written into it.
#pragma once

#include "tests/process/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class Process : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The driver with these scripts, each in its own file; "$DIR" in a script names the
    // test's scratch folder. Offscreen, unless a display is given.
    Launch Driver(const std::vector<std::string>& scripts, const std::string& display = {});

    std::filesystem::path dir;
};
