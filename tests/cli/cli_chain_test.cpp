// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_registry.h"

#include <gtest/gtest.h>

namespace vendrix::cli {
namespace {

CommandRegistry SampleRegistry()
{
    CommandRegistry r;
    r.add({"load", "load FILE", "", 1, nullptr, nullptr});
    r.add({"clear", "clear [0-6]", "", 0,
           [](const std::string& w) { return w.size() == 1 && w[0] >= '0' && w[0] <= '6'; }, nullptr});
    r.add({"view", "view [--ascii]", "", 0, [](const std::string& w) { return w == "--ascii"; }, nullptr});
    return r;
}

TEST(CommandChain, SplitsWordsIntoCommandsInOrder)
{
    auto r = SampleRegistry();
    std::vector<ParsedCommand> chain;
    std::string error;
    ASSERT_TRUE(ParseCommandChain(r, {"load", "view", "clear", "3", "view", "--ascii", "clear"}, chain, error))
        << error;
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0].spec->name, "load");
    EXPECT_EQ(chain[0].args, std::vector<std::string>{"view"}); // a required argument is taken as it is
    EXPECT_EQ(chain[1].spec->name, "clear");
    EXPECT_EQ(chain[1].args, std::vector<std::string>{"3"});
    EXPECT_EQ(chain[2].spec->name, "view");
    EXPECT_EQ(chain[2].args, std::vector<std::string>{"--ascii"});
    EXPECT_TRUE(chain[3].args.empty());
    EXPECT_EQ(chain[3].spec->name, "clear");
}

TEST(CommandChain, UsageErrors)
{
    auto r = SampleRegistry();
    std::vector<ParsedCommand> chain;
    std::string error;
    EXPECT_FALSE(ParseCommandChain(r, {}, chain, error));
    EXPECT_FALSE(ParseCommandChain(r, {"load"}, chain, error));
    EXPECT_FALSE(ParseCommandChain(r, {"frobnicate"}, chain, error));
    EXPECT_FALSE(ParseCommandChain(r, {"clear", "7"}, chain, error)); // 7 is not an argument, nor a command
}

} // namespace
} // namespace vendrix::cli
