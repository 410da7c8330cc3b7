#include "platform/command_line.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace tolvane;

TEST(CommandLine, ArgumentsAsGiven)
{
    char name[] = "tolvane-cli";
    char word[] = "价格表 😀";
    char* argv[] = { name, word, nullptr };
    EXPECT_EQ(utf8_command_line(2, argv), (std::vector<std::string> { "tolvane-cli", "价格表 😀" }));
}

TEST(CommandLine, InterruptRunsTheStopOffTheSignalHandler)
{
    std::promise<std::thread::id> stopped;
    on_interrupt([&stopped] { stopped.set_value(std::this_thread::get_id()); });
    std::raise(SIGTERM);
    auto done = stopped.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
}
