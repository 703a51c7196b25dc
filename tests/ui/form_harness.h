// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window on the simulated programmer, with its dialogs and message boxes
// answered by the test, and a back end between the two that can stop a run
// at an exact block, slow the bridge down, or fail a call, over a fast wire
// that may be faulty.

#include "fast_wire_fault.h"
#include "image/image_files.h"
#include "link/ch341.h"
#include "issp/packed_tables.h"
#include "sim/ch341/simulated_ch341.h"
#include "ui/form1.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vendrix::ui::test {

// Passes every call on. Counts the packed block transfers (one per 64-byte
// block read or written) and runs `onBlock` after each; can slow them down,
// throw from them, and remembers whether a call came after the bridge was closed.
class BlockWatchBackend : public Ch341Backend {
public:
    explicit BlockWatchBackend(std::shared_ptr<Ch341Backend> inner) : inner_(std::move(inner)) {}

    std::function<void(int block)> onBlock; // called on the calling thread
    std::atomic<int> blockDelayMs{0};
    std::atomic<int> throwAtBlock{0}; // 0: never
    std::atomic<int> blocks{0};
    std::atomic<int> calls{0};
    std::atomic<bool> lastCallWasClose{false};

    OpenResult open() override { return note(false), inner_->open(); }
    void close() override { inner_->close(), note(true); }
    bool setD5D0(ULONG d, ULONG o) override { return note(false), inner_->setD5D0(d, o); }
    bool setOutput(ULONG e, ULONG d, ULONG o) override { return note(false), inner_->setOutput(e, d, o); }
    bool getInput(ULONG& s) override { return note(false), inner_->getInput(s); }
    bool setStream(ULONG m) override { return note(false), inner_->setStream(m); }
    bool bitStreamSpi(ULONG n, uint8_t* b) override { return note(false), inner_->bitStreamSpi(n, b); }
    double nowUs() override { return inner_->nowUs(); }
    // A transfer that fetches a block read (or carries a block's bytes): a
    // stream long enough for 64 bytes.
    bool streamSpi4Keeping(ULONG n, uint8_t* b, std::span<const ClockRun> keep, std::span<const ULONG> breaks) override
    {
        if (n < kPackedBytes)
            return note(false), inner_->streamSpi4Keeping(n, b, keep, breaks);
        return blockTransfer([&] { return inner_->streamSpi4Keeping(n, b, keep, breaks); });
    }
    // A transfer long enough to move a block's bytes (not a return code's read).
    bool streamSpi4(ULONG cs, ULONG n, uint8_t* b) override
    {
        if (n < kPackedBytes)
            return note(false), inner_->streamSpi4(cs, n, b);
        return blockTransfer([&] { return inner_->streamSpi4(cs, n, b); });
    }

private:
    template <typename Transfer>
    bool blockTransfer(Transfer transfer)
    {
        note(false);
        if (throwAtBlock > 0 && blocks + 1 == throwAtBlock)
            throw std::runtime_error("bridge call failed in a way nobody expected");
        const bool ok = transfer();
        if (blockDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(blockDelayMs.load()));
        const int block = ++blocks;
        if (onBlock)
            onBlock(block);
        return ok;
    }
    void note(bool isClose)
    {
        ++calls;
        lastCallWasClose = isClose;
    }
    std::shared_ptr<Ch341Backend> inner_;
};

class RecordingDialogs : public FileDialogs {
public:
    std::optional<FileChoice> openAnswer;
    std::optional<FileChoice> saveAnswer;
    FileChoice lastOpenShown;
    FileChoice lastSaveProposal;
    int saveAsked = 0;

    std::optional<FileChoice> chooseFileToOpen(QWidget*, const FileChoice& current) override
    {
        lastOpenShown = current;
        return openAnswer;
    }
    std::optional<FileChoice> chooseFileToSave(QWidget*, const FileChoice& proposal) override
    {
        ++saveAsked;
        lastSaveProposal = proposal;
        return saveAnswer;
    }
};

struct FormHarness {
    // `realDialogs`: Qt's own file dialogs instead of the answered stand-ins.
    explicit FormHarness(const char* part = "CY8C27443", bool present = true, bool powerOn = false,
                         bool realDialogs = false, testing::FastWireFault fastWire = testing::FastWireFault::None)
    {
        simulated = sim::MakeSimulatedProgrammer(part, powerOn ? sim::D0Wiring::SupplySwitch : sim::D0Wiring::Xres);
        simulated->setPresent(present);
        backend = std::make_shared<BlockWatchBackend>(
            std::make_shared<testing::FastWireFaultBackend>(simulated, fastWire));
        dialogs = std::make_shared<RecordingDialogs>();
        FormSetup setup;
        setup.powerOnReset = powerOn;
        setup.backend = backend;
        if (!realDialogs)
            setup.dialogs = dialogs;
        setup.showMessage = [this](const QString& text) { messages.push_back(text); };
        setup.recentFilesStore = dir.filePath(QStringLiteral("config/recent-files"));
        setup.ask = [this](const QString& question) {
            questions.push_back(question);
            return discardAnswer;
        };
        form = std::make_unique<TForm1>(setup);
        form->show();
    }
    ~FormHarness() { form.reset(); }

    // Writes `image` to `name` in the temporary folder with the core's writer.
    QString writeFile(const QString& name, const Image& image)
    {
        const QString path = dir.filePath(name);
        NullStatusSink quiet;
        SaveImageFile(path.toStdString(), 0, image, quiet);
        return path;
    }
    // Loads `path` through the Load button and its (answered) dialog.
    void loadThroughDialog(const QString& path, int filterIndex = 1)
    {
        dialogs->openAnswer = FileChoice{path, filterIndex};
        form->Button8->click();
    }

    QTemporaryDir dir;
    std::shared_ptr<sim::SimulatedCh341> simulated;
    std::shared_ptr<BlockWatchBackend> backend;
    std::shared_ptr<RecordingDialogs> dialogs;
    std::vector<QString> messages;
    std::vector<QString> questions; // asked with FormSetup::ask
    bool discardAnswer = true;      // the answer to each
    std::unique_ptr<TForm1> form;
};

// An image of `bytes` code bytes counting up, with `protectionBytes` bytes of protection data.
inline std::unique_ptr<Image> CountingImage(int bytes, int protectionBytes = 0)
{
    auto image = std::make_unique<Image>();
    for (int i = 0; i < bytes; ++i)
        image->CodeBuffer[i] = static_cast<uint8_t>(i * 7 + 1);
    image->CodeCount = bytes;
    for (int i = 0; i < protectionBytes; ++i)
        image->SecurityBuffer[i] = 0xE4;
    image->SecurityCount = protectionBytes;
    return image;
}

} // namespace vendrix::ui::test
