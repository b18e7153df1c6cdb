// The window asked for larger than the screen, under an address-space limit that its
// picture at that size would not fit.
#include "tests/memory_limit_probe.h"
#include "tests/memory_probe.h"
#include "tests/process/process_fixture.h"
#include "tests/process/servers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

namespace {

class ProcessWindowSize : public Process, public testing::WithParamInterface<const char*>
{
};

// Under X on a 640x480 screen, with 1,000,000 KiB of address space: a window asked for
// larger than the screen, whose picture alone (4 bytes a pixel) would take 1.6 GB, is shown
// as large as the limit allows. It runs a script and closes, the toolkit silent, where it
// once painted without a picture and crashed.
TEST_P(ProcessWindowSize, WindowAskedForBeyondTheScreenShowsAndRuns)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
    if (!MemoryLimitHolds(RLIMIT_AS))
        GTEST_SKIP() << memoryLimitIgnored;
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({"print('ran')"}, x.Display());
    launch.args.insert(launch.args.end(), {"--", GetParam(), "20000x20000"});
    launch.addressSpace = rlim_t{1'000'000} << 10;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "ran\n");
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Options, ProcessWindowSize,
                         testing::Values("-geometry", "-qwindowgeometry"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

} // namespace
