// SPDX-License-Identifier: GPL-3.0-or-later
#include "mock_node/mock_usb_bus.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace vendrix::testing {
namespace {

constexpr int kBus = 1;

// Device and configuration descriptors of a CH341A: vendor class, interface
// 0 with bulk 0x02 OUT and 0x82 IN of 32 bytes and interrupt 0x81 IN of 8.
std::string Descriptors(uint16_t productId)
{
    char device[64];
    std::snprintf(device, sizeof device, "12011001ff000008861a%02x%02x040300000001", productId & 0xFF, productId >> 8);
    return std::string(device) + "09022700010100803009040000"
                                 "03ff010200"                   // configuration 1, interface 0: three endpoints
                                 "0705820220000007050202200000" // bulk IN 0x82, bulk OUT 0x02
                                 "07058103080001";              // interrupt IN 0x81
}

std::string ThrowIfFailed(GError* error, const std::string& what)
{
    if (!error)
        return {};
    const std::string message = what + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
}

} // namespace

std::string MockUsbBus::WhyUnavailable()
{
    // Asking umockdev itself before a testbed exists would make it remember "no".
    if (!dlopen("libumockdev-preload.so.0", RTLD_NOLOAD | RTLD_LAZY))
        return "the umockdev preload library is not loaded: install umockdev and run through ctest "
               "(or with LD_PRELOAD=libumockdev-preload.so.0)";
    return {};
}

MockUsbBus::MockUsbBus() : emulator_(std::make_shared<sim::UsbCh341Emulator>())
{
    testbed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    rootDir_ = root;
    g_free(root);
    // Bridges are locked per bus and address; every testbed numbers its
    // bridges from 001/002, so tests running side by side keep their locks in
    // their own testbed's folder, as separate machines would.
    setenv("XDG_RUNTIME_DIR", rootDir_.c_str(), 1);
}

MockUsbBus::~MockUsbBus()
{
    for (Bridge& b : bridges_) {
        if (b.plugged)
            umockdev_testbed_detach_ioctl(testbed_, devName(b).c_str(), nullptr);
    }
    // The testbed removes its folder; the nodes' handlers go after it.
    g_object_unref(testbed_);
    bridges_.clear();
    retired_.clear();
}

std::string MockUsbBus::devName(const Bridge& b) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/dev/bus/usb/%03d/%03d", kBus, b.address);
    return name;
}

std::string MockUsbBus::sysPath(const Bridge& b) const
{
    return "/sys/devices/pci0000:00/usb" + std::to_string(kBus) + "/" + std::to_string(kBus) + "-" +
           std::to_string(b.address - 1);
}

std::string MockUsbBus::nodePath(size_t bridge) const { return rootDir_ + devName(bridges_.at(bridge)); }

size_t MockUsbBus::emulatorPosition(const Bridge& b) const
{
    size_t position = 0;
    for (const Bridge& other : bridges_) {
        if (&other == &b)
            break;
        if (other.hasBoard && other.plugged)
            ++position;
    }
    return position;
}

size_t MockUsbBus::addBridge(const std::string& part, sim::D0Wiring wiring)
{
    auto target = sim::SimulatedPsoc1::forPart(part);
    if (!target)
        throw std::invalid_argument("no simulated part " + part);
    // The program behind libusb times its waits on the host's clock, the part
    // counts emulated time; on a loaded machine a 500 ms wait may see few pin
    // reads, and so little emulated time. The shortest busy times keep every
    // wait far from its limit whatever the load.
    target->setBusyEnd(sim::BusyEnd::Shortest);
    Bridge b;
    b.hasBoard = true;
    b.board = emulator_->addBoard(std::move(target), wiring);
    return add(std::move(b));
}

size_t MockUsbBus::addOtherChip(uint16_t productId)
{
    Bridge b;
    b.productId = productId;
    return add(std::move(b));
}

size_t MockUsbBus::add(Bridge b)
{
    b.address = static_cast<int>(bridges_.size()) + 2;
    bridges_.push_back(std::move(b));
    Bridge& added = bridges_.back();
    added.node = std::make_unique<MockCh341Node>(added.hasBoard ? emulator_.get() : nullptr, emulatorPosition(added));
    addDevice(added);
    return bridges_.size() - 1;
}

// The handler first, then the device: a process that sees the device can use it.
void MockUsbBus::addDevice(Bridge& b)
{
    GError* error = nullptr;
    umockdev_testbed_attach_ioctl(testbed_, devName(b).c_str(), b.node->handler(), &error);
    ThrowIfFailed(error, "cannot attach the ioctl handler of " + devName(b));
    char text[1024];
    std::snprintf(text, sizeof text,
                  "P: %s\nN: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: DEVNAME=%s\n"
                  "E: BUSNUM=%03d\nE: DEVNUM=%03d\nE: PRODUCT=1a86/%x/304\n"
                  "A: busnum=%d\\n\nA: devnum=%d\\n\nA: speed=12\\n\nA: bConfigurationValue=1\\n\n"
                  "A: idVendor=1a86\\n\nA: idProduct=%04x\\n\nA: dev=189:%d\\n\nH: descriptors=%s\n",
                  sysPath(b).substr(4).c_str(), devName(b).substr(5).c_str(), devName(b).c_str(), kBus, b.address,
                  b.productId, kBus, b.address, b.productId, (kBus - 1) * 128 + b.address - 1,
                  Descriptors(b.productId).c_str());
    umockdev_testbed_add_from_string(testbed_, text, &error);
    ThrowIfFailed(error, "cannot add " + devName(b));
    b.plugged = true;
    b.node->setPlugged(true);
}

void MockUsbBus::unplug(size_t bridge)
{
    Bridge& b = bridges_.at(bridge);
    if (!b.plugged)
        return;
    b.plugged = false;
    b.node->setPlugged(false);
    if (b.hasBoard)
        emulator_->setPresent(b.board, false);
    umockdev_testbed_uevent(testbed_, sysPath(b).c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysPath(b).c_str());
    umockdev_testbed_detach_ioctl(testbed_, devName(b).c_str(), nullptr);
    for (Bridge& other : bridges_)
        other.node->setEmulatorPosition(emulatorPosition(other));
}

void MockUsbBus::plugIn(size_t bridge)
{
    Bridge& b = bridges_.at(bridge);
    if (b.plugged)
        return;
    if (b.hasBoard)
        emulator_->setPresent(b.board, true);
    // The old node's handler may still be finishing an ioctl on the worker thread.
    retired_.push_back(std::move(b.node));
    b.node = std::make_unique<MockCh341Node>(b.hasBoard ? emulator_.get() : nullptr, emulatorPosition(b));
    addDevice(b);
    for (Bridge& other : bridges_)
        other.node->setEmulatorPosition(emulatorPosition(other));
}

void MockUsbBus::setAnswering(size_t bridge, bool answering) { node(bridge).setAnswering(answering); }

void MockUsbBus::bindKernelDriver(size_t bridge) { node(bridge).bindKernelDriver(); }

void MockUsbBus::makeRootOnly(size_t bridge)
{
    namespace fs = std::filesystem;
    using fs::perms;
    // Folders traversable and files readable by anyone; the ioctl sockets writable.
    for (const auto& entry : fs::recursive_directory_iterator(rootDir_)) {
        if (entry.is_symlink())
            continue;
        if (entry.is_directory())
            fs::permissions(entry.path(), perms::others_read | perms::others_exec, fs::perm_options::add);
        else if (entry.is_socket())
            fs::permissions(entry.path(), perms::all, fs::perm_options::add);
        else
            fs::permissions(entry.path(), perms::others_read, fs::perm_options::add);
    }
    // Any user may add its own sockets (a uevent monitor makes one here), as in /tmp.
    fs::permissions(rootDir_, perms::all | perms::sticky_bit, fs::perm_options::add);
    chmod(nodePath(bridge).c_str(), 0600);
}

std::shared_ptr<sim::SimulatedPsoc1> MockUsbBus::target(size_t bridge) const
{
    return emulator_->target(bridges_.at(bridge).board);
}

} // namespace vendrix::testing
