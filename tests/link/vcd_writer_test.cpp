// SPDX-License-Identifier: GPL-3.0-or-later
// The VCD writer: its header, and the body a series of values gives.

#include "link/vcd_writer.h"

#include "vcd_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace vendrix {
namespace {

using L = WireLevel;

VcdHeader TwoSignals() { return {{"sclk", "sdata"}, 100, "vendrix 1.20", ""}; }

TEST(VcdWriter, HeaderDeclaresEachSignalAndStartsItUnknownAtTimeZero)
{
    std::ostringstream out;
    VcdWriter writer(out, {{"sclk", "sdata"}, 100, "vendrix 1.20", "sclk: SCLK."});
    EXPECT_EQ(out.str(), "$version vendrix 1.20 $end\n"
                         "$comment\nsclk: SCLK.\n$end\n"
                         "$timescale 100 ns $end\n"
                         "$scope module issp $end\n"
                         "$var wire 1 ! sclk $end\n"
                         "$var wire 1 \" sdata $end\n"
                         "$upscope $end\n"
                         "$enddefinitions $end\n"
                         "#0\n$dumpvars\nx!\nx\"\n$end\n");
}

struct BodyCase {
    const char* name;
    std::function<void(VcdWriter&)> write;
    const char* body; // what follows the header
};

class VcdWriterBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(VcdWriterBody, WritesEachMomentOnceWithTheValuesThatChanged)
{
    std::ostringstream header;
    VcdWriter(header, TwoSignals());
    std::ostringstream out;
    VcdWriter writer(out, TwoSignals());
    GetParam().write(writer);
    EXPECT_EQ(out.str().substr(header.str().size()), GetParam().body);
    EXPECT_EQ(testing::ParseVcd(out.str()).error, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, VcdWriterBody,
                         ::testing::Values(BodyCase{"ChangesAtTimeZeroFollowTheInitialValues",
                                                    [](VcdWriter& w) {
                                                        w.set(0, 0, L::Low);
                                                        w.set(3, 0, L::High);
                                                        w.end(3);
                                                    },
                                                    "0!\n#3\n1!\n"},
                                           BodyCase{"ValuesOfOneMomentShareItsTimeStamp",
                                                    [](VcdWriter& w) {
                                                        w.set(5, 0, L::Low);
                                                        w.set(5, 1, L::Released);
                                                        w.end(9);
                                                    },
                                                    "#5\n0!\nz\"\n#9\n"},
                                           BodyCase{"ASignalSetTwiceInOneMomentShowsTheLastValue",
                                                    [](VcdWriter& w) {
                                                        w.set(5, 1, L::High);
                                                        w.set(5, 1, L::Low);
                                                        w.end(6);
                                                    },
                                                    "#5\n0\"\n#6\n"},
                                           BodyCase{"AnUnchangedValueIsNotWrittenAndAMomentWithoutChangeHasNoStamp",
                                                    [](VcdWriter& w) {
                                                        w.set(2, 0, L::High);
                                                        w.set(4, 0, L::High);
                                                        w.set(7, 0, L::Low);
                                                        w.end(7);
                                                    },
                                                    "#2\n1!\n#7\n0!\n"},
                                           BodyCase{"AnEarlierTickIsTakenAsTheLatestSoTimeNeverRunsBack",
                                                    [](VcdWriter& w) {
                                                        w.set(8, 0, L::High);
                                                        w.set(3, 1, L::High);
                                                        w.end(2);
                                                    },
                                                    "#8\n1!\n1\"\n"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vendrix
