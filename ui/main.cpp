// SPDX-License-Identifier: GPL-3.0-or-later
// vendrix: the window on the CH341A programmer, or on the simulated one.

#include "common/version_text.h"
#include "link/ch341.h"
#include "app/bridge_choice.h"
#include "target/parts_file.h"
#include "ui/form1.h"
#include "ui/start_options.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace vendrix;
    // Parts files first: --simulate may name a part they add.
    for (const std::string& refusal : LoadPartsFiles(PartsFilePaths()))
        std::fprintf(stderr, "vendrix: %s\n", refusal.c_str());
    std::vector<std::string> args(argv + 1, argv + argc);
    const ui::WindowStartOptions options = ui::ParseWindowStartOptions(args);
    if (!options.ok()) {
        std::fprintf(stderr, "vendrix: %s\n\n%s", options.error.c_str(), ui::WindowUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ui::WindowUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", VersionLine("vendrix").c_str());
        return 0;
    }

    QApplication app(argc, argv);
    ChosenBridge bridge = ChooseBridge(options.bridge);
    if (!bridge.ok()) {
        std::fprintf(stderr, "vendrix: %s\n", bridge.error.c_str());
        return 2;
    }
    ui::FormSetup setup;
    setup.backend = bridge.backend;
    setup.usb = bridge.usb;
    setup.bridgeIndex = options.bridge.deviceIndex;
    if (bridge.usbBridge)
        setup.useBridge = [usbBridge = bridge.usbBridge](size_t index) { usbBridge->useBridge(index); };
    setup.simulatedPart = QString::fromStdString(options.bridge.simulatePart);
    setup.powerOnReset = options.powerOnReset;
    setup.supply3V3 = options.supply3V3;
    setup.safeWire = options.safeWire;
    ui::TForm1 form(setup);
    form.setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form.size(), app.primaryScreen()->availableGeometry()));
    form.show();
    return app.exec();
}
