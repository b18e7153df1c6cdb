/*
 * Gives each test a fresh temporary folder and builds a launch description whose scripts, runtime
 * folder and platform settings live there; nothing is started here.
 */
#include "tests/process/process_fixture.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

void Process::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "luapad-process-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the string holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void Process::TearDown()
{
    fs::remove_all(dir);
}

Launch Process::Driver(const std::vector<std::string>& scripts, const std::string& display)
{
    Launch launch;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        std::string text = scripts[i];
        // Each search restarts at the beginning, so the loop ends only because the folder's path
        // does not itself contain the marker.
        for (std::size_t at; (at = text.find("$DIR")) != std::string::npos;)
            text.replace(at, 4, dir.string());
        const fs::path file = dir / ("script" + std::to_string(i) + ".lua");
        std::ofstream(file, std::ios::binary) << text;
        launch.args.push_back(file.string());
    }
    launch.env["XDG_RUNTIME_DIR"] = dir.string(); // keeps Qt from warning about it
    if (display.empty()) {
        launch.env["QT_QPA_PLATFORM"] = "offscreen";
    } else {
        // Removes an inherited value that could keep Qt off the given display.
        launch.env["QT_QPA_PLATFORM"] = std::nullopt;
        launch.env["DISPLAY"] = display;
    }
    return launch;
}
