// SPDX-License-Identifier: GPL-3.0-or-later
// The window (offscreen) on the real libusb path, started as the vendrix
// program starts it: its presence monitor sees a bridge behind a mocked
// device node come and go, and the status box says so.

#include "link/ch341.h"
#include "mock_node/mock_node_fixture.h"
#include "app/bridge_choice.h"
#include "ui/form1.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace vendrix::testing {
namespace {

// One per test, gone before the process ends: Qt torn down among static
// destructors crashes.
std::unique_ptr<QApplication> OffscreenApp()
{
    static int argc = 1;
    static char name[] = "vendrix";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return std::make_unique<QApplication>(argc, argv);
}

// Runs the window's events until `done`; false if it never came (generous bound).
bool RunUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class MockNodeWindow : public MockNode {
protected:
    void SetUp() override
    {
        MockNode::SetUp();
        if (IsSkipped())
            return;
        app = OffscreenApp();
        bridge = ChooseBridge(BridgeChoice{}); // no options: the real board, as a user starts it
        ASSERT_TRUE(bridge.ok()) << bridge.error;
        ui::FormSetup setup;
        setup.backend = bridge.backend;
        form = std::make_unique<ui::TForm1>(setup);
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        bridge = {};
        app.reset();
        MockNode::TearDown();
    }

    QString status() const { return form->Memo2->toPlainText(); }
    QString part() const { return form->Memo3->text(); }
    QString programmer() const { return form->Memo4->text(); }

    std::unique_ptr<QApplication> app;
    ChosenBridge bridge;
    std::unique_ptr<ui::TForm1> form;
};

TEST_F(MockNodeWindow, PresenceMonitorSeesTheBridgeComeAndGo)
{
    ASSERT_TRUE(RunUntil([&] { return status() == "Programmer disconnected."; })) << status().toStdString();
    EXPECT_EQ(programmer(), "None");

    bus->addBridge("CY8C22113");
    ASSERT_TRUE(RunUntil([&] { return part() == "CY8C22113 (2K)"; })) << status().toStdString();
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(programmer(), "Mini CH341A");

    bus->unplug(0);
    ASSERT_TRUE(RunUntil([&] { return status() == "Programmer disconnected!"; })) << status().toStdString();
    EXPECT_EQ(part(), "");
    EXPECT_EQ(programmer(), "None");

    bus->plugIn(0);
    ASSERT_TRUE(RunUntil([&] { return part() == "CY8C22113 (2K)"; })) << status().toStdString();
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(programmer(), "Mini CH341A");
}

} // namespace
} // namespace vendrix::testing
