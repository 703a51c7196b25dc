// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/usb/libusb_transport.h"

#include "link/usb/ch341_packets.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace vendrix {
namespace {

using namespace vendrix::ch341usb;

// Words an error for the user from either step of taking a bridge: libusb_open, in listBridges and
// claim, or libusb_claim_interface in claim.
std::string OpenErrorText(int error)
{
    switch (error) {
    case LIBUSB_ERROR_ACCESS: return kUsbPermissionDenied;
    case LIBUSB_ERROR_BUSY: return kUsbBusy;
    default: return std::string("CH341A found but cannot be opened: ") + libusb_strerror(error);
    }
}

// Turns the end state of one transfer into ours. A cancelled transfer has no case of its own and
// becomes Failed; exchange turns that into Timeout when waitAll cancelled because of the deadline.
UsbStatus StatusOf(int libusbStatus)
{
    switch (libusbStatus) {
    case LIBUSB_TRANSFER_COMPLETED: return UsbStatus::Ok;
    case LIBUSB_TRANSFER_TIMED_OUT: return UsbStatus::Timeout;
    case LIBUSB_TRANSFER_NO_DEVICE: return UsbStatus::NoDevice;
    case LIBUSB_TRANSFER_STALL: return UsbStatus::Stall;
    case LIBUSB_TRANSFER_OVERFLOW: return UsbStatus::Overflow;
    default: return UsbStatus::Failed;
    }
}

// The kernel driver bound to interface 0, by its sysfs link ("" when none).
std::string KernelDriverOf(libusb_device* d)
{
    // USB allows at most seven ports between the root and a device, so eight entries hold any
    // chain.
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(d, ports, sizeof ports);
    // A root hub has no port numbers and a failed query gives a negative value; neither yields a
    // sysfs name to look up.
    if (depth <= 0)
        return {};
    // Builds the kernel's device name: bus 1, ports 2 and 4 give "1-2.4", and the link read below
    // is then "1-2.4:1.0/driver", where 1.0 means configuration 1, interface 0.
    std::string name = std::to_string(libusb_get_bus_number(d)) + "-";
    for (int i = 0; i < depth; ++i)
        name += (i ? "." : "") + std::to_string(ports[i]);
    std::error_code error;
    // The error_code overload keeps a missing link from throwing: with no driver bound, or without
    // sysfs, the result is an empty name.
    const auto driver = std::filesystem::read_symlink("/sys/bus/usb/devices/" + name + ":1.0/driver", error);
    return error ? std::string() : driver.filename().string();
}

// In serial mode the chip keeps the vendor id and shows another product id, so the product id
// alone tells it from a usable bridge.
bool IsSerialModeCh341(const libusb_device_descriptor& d)
{
    return d.idVendor == kVendorId && std::find(std::begin(kCh341SerialProductIds), std::end(kCh341SerialProductIds),
                                                d.idProduct) != std::end(kCh341SerialProductIds);
}

// Owns one snapshot of libusb's device list. The pointers in `bridges`, and those serialModeChips
// returns, are borrowed from it and must not be used after it is destroyed, unless an open handle
// keeps the device referenced.
struct DeviceList {
    libusb_device** all = nullptr;
    std::vector<libusb_device*> bridges; // CH341A only, in bus order

    explicit DeviceList(libusb_context* context)
    {
        // libusb would take a null context for its default one, so the list is left empty instead.
        // A negative count, libusb's error result, skips the loop as well.
        const ssize_t n = context ? libusb_get_device_list(context, &all) : 0;
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(all[i], &d) == 0 && d.idVendor == kVendorId && d.idProduct == kProductId)
                bridges.push_back(all[i]);
        }
        // Sorting by bus, then address, gives claim(n) and the nth entry of listBridges the same
        // device as long as nothing is plugged or unplugged in between. Bus 1 address 9 comes
        // before bus 2 address 3.
        std::sort(bridges.begin(), bridges.end(), [](libusb_device* a, libusb_device* b) {
            const auto key = [](libusb_device* d) {
                return std::make_pair(libusb_get_bus_number(d), libusb_get_device_address(d));
            };
            return key(a) < key(b);
        });
    }
    ~DeviceList()
    {
        // The 1 also drops the reference the list holds on each device.
        if (all)
            libusb_free_device_list(all, 1);
    }
    std::vector<libusb_device*> serialModeChips() const
    {
        std::vector<libusb_device*> chips;
        // libusb ends the list with a null pointer, so the count need not be kept; a list that was
        // never fetched is null itself and gives no chips.
        for (libusb_device** d = all; d && *d; ++d) {
            libusb_device_descriptor desc{};
            if (libusb_get_device_descriptor(*d, &desc) == 0 && IsSerialModeCh341(desc))
                chips.push_back(*d);
        }
        return chips;
    }
    // A copy would free the same list a second time.
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
};

// "bus-port.port...", as the kernel names the socket in sysfs.
std::string PortPath(libusb_device* d)
{
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(d, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(d));
    for (int i = 0; i < n; ++i)
        path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

// One bulk transfer in flight; done when its callback has run.
struct Pending {
    // libusb holds a pointer to this struct as the transfer's user data, so it must stay at its
    // address until the callback has run or the handle is closed.
    libusb_transfer* transfer = nullptr;
    bool done = false; // its callback ran, or it never went out
    // The device left while it was out and libusb could not cancel it: it
    // stays on libusb's list of transfers in flight until the handle is
    // closed, and must not be freed before.
    bool orphaned = false;
};

// Runs inside libusb's event handling, which waitAll drives. It only sets the flag: exchange still
// needs the transfer afterwards for its status and length, and frees it there.
extern "C" void OnTransferDone(libusb_transfer* t) { static_cast<Pending*>(t->user_data)->done = true; }

// Holds one libusb context for its whole life and at most one open handle. claim opens the handle,
// exchange and discardPendingReplies use it, and release closes it, as does an exchange that finds
// the device gone. It has no lock of its own; UsbCh341 calls it with its mutex held.
class LibusbTransport : public UsbTransport {
public:
    // A failed start is kept rather than thrown: the lists then come back empty and claim reports
    // the reason.
    LibusbTransport() { initError_ = libusb_init(&context_); }
    ~LibusbTransport() override
    {
        // The handle has to be closed before the context it belongs to is shut down.
        release();
        if (initError_ == 0)
            libusb_exit(context_);
    }

    std::vector<UsbBridgeInfo> listBridges() override
    {
        std::vector<UsbBridgeInfo> list;
        DeviceList devices(usable());
        for (libusb_device* d : devices.bridges) {
            UsbBridgeInfo info{libusb_get_bus_number(d), libusb_get_device_address(d), true, {}};
            info.kernelDriver = KernelDriverOf(d);
            info.portPath = PortPath(d);
            libusb_device_handle* h = nullptr;
            // A trial open shows whether this user may open the device. It neither detaches a
            // kernel driver nor claims the interface, so listing leaves the bridge as it was.
            if (const int r = libusb_open(d, &h); r != 0) {
                info.canOpen = false;
                info.whyNot = OpenErrorText(r);
            } else {
                libusb_close(h);
            }
            list.push_back(info);
        }
        return list;
    }

    std::vector<UsbBridgeInfo> listSerialModeChips() override
    {
        std::vector<UsbBridgeInfo> list;
        DeviceList devices(usable());
        for (libusb_device* d : devices.serialModeChips()) {
            libusb_device_descriptor desc{};
            libusb_get_device_descriptor(d, &desc);
            UsbBridgeInfo info{libusb_get_bus_number(d), libusb_get_device_address(d), false, "a CH341 in serial mode"};
            info.productId = desc.idProduct;
            info.kernelDriver = KernelDriverOf(d);
            info.portPath = PortPath(d);
            list.push_back(info);
        }
        return list;
    }

    // `n` counts in the order of listBridges, over a list fetched anew here. Whatever was held
    // before is released first, so a failed claim leaves no bridge open.
    OpenResult claim(size_t n) override
    {
        release();
        if (initError_ != 0)
            return OpenResult::Failure(BridgeStatus::Refused,
                                       std::string("cannot use USB: ") + libusb_strerror(initError_));
        // The list may go at the end of this call: an open handle keeps its own reference to the
        // device.
        DeviceList devices(context_);
        if (n >= devices.bridges.size())
            return OpenResult::Failure(BridgeStatus::Absent, n == 0 ? std::string(kUsbNoBridge) : UsbNoBridgeAt(n));
        if (const int r = libusb_open(devices.bridges[n], &handle_); r != 0) {
            handle_ = nullptr;
            return OpenResult::Failure(BridgeStatus::Refused, OpenErrorText(r));
        }
        // A bound kernel driver (spi-ch341) holds the pins; take it off. It is
        // not put back at release: re-binding spi-ch341 drives D0..D5 as
        // outputs with D5 (SDATA) high, which could feed an unpowered target.
        if (libusb_kernel_driver_active(handle_, kInterface) == 1)
            libusb_detach_kernel_driver(handle_, kInterface);
        if (const int r = libusb_claim_interface(handle_, kInterface); r != 0) {
            // claimed_ is still false here, so this closes the handle without releasing an
            // interface that was never obtained.
            release();
            return OpenResult::Failure(BridgeStatus::Refused, OpenErrorText(r));
        }
        claimed_ = true;
        return OpenResult::Opened();
    }

    // A bridge that was unplugged leaves libusb's device list, even while our
    // handle to it is still open.
    bool stillAttached() override
    {
        if (!handle_)
            return false;
        const DeviceList devices(context_);
        // Comparing pointers is enough: our handle keeps its libusb_device alive, and libusb lists
        // the same object for as long as the device stays attached. A board plugged in again gets
        // a new object and does not match.
        const libusb_device* mine = libusb_get_device(handle_);
        return std::find(devices.bridges.begin(), devices.bridges.end(), mine) != devices.bridges.end();
    }

    // Does nothing without a handle, so claim, exchange and the destructor can call it in any
    // state. The interface goes back before the close, which makes the handle invalid.
    void release() override
    {
        if (!handle_)
            return;
        if (claimed_)
            libusb_release_interface(handle_, kInterface);
        libusb_close(handle_);
        handle_ = nullptr;
        claimed_ = false;
    }

    // The IN transfers are submitted before the OUT, so the chip's replies
    // are taken as they come and never hold up the OUT.
    UsbStatus exchange(std::span<const uint8_t> out, std::vector<std::vector<uint8_t>>& replies,
                       unsigned timeoutMs) override
    {
        if (!handle_)
            return UsbStatus::NoDevice;
        // One entry per expected reply, then one for the OUT. The vector gets its full size at
        // once because libusb keeps pointers to its elements; growing it would move them.
        std::vector<Pending> pending(replies.size() + 1);
        std::vector<uint8_t> outCopy(out.begin(), out.end());
        // A bulk IN ends at a full buffer or at a short packet, so each buffer takes one reply
        // packet.
        std::vector<std::vector<uint8_t>> inBuffers(replies.size(), std::vector<uint8_t>(kPacketSize));
        UsbStatus status = UsbStatus::Ok;
        // With two replies, i = 0 and 1 submit the INs and i = 2 the OUT. The first failure ends
        // the loop, and the entries after it keep a null transfer, which the later steps skip.
        for (size_t i = 0; i <= replies.size() && status == UsbStatus::Ok; ++i) {
            const bool isOut = i == replies.size();
            Pending& p = pending[i];
            p.transfer = libusb_alloc_transfer(0);
            if (!p.transfer) {
                status = UsbStatus::Failed;
                break;
            }
            uint8_t* data = isOut ? outCopy.data() : inBuffers[i].data();
            const int length = static_cast<int>(isOut ? outCopy.size() : kPacketSize);
            libusb_fill_bulk_transfer(p.transfer, handle_, isOut ? kEndpointOut : kEndpointIn, data, length,
                                      OnTransferDone, &p, timeoutMs);
            if (const int r = libusb_submit_transfer(p.transfer); r != 0) {
                // No callback comes for a transfer that was refused, so it is marked done here;
                // otherwise waitAll would wait for it. It is still freed below.
                p.done = true;
                status = r == LIBUSB_ERROR_NO_DEVICE ? UsbStatus::NoDevice : UsbStatus::Failed;
            }
        }
        const bool timedOut = waitAll(pending, status != UsbStatus::Ok, timeoutMs);

        const bool orphans = std::any_of(pending.begin(), pending.end(),
                                         [](const Pending& p) { return p.transfer && !p.done && p.orphaned; });
        // An orphan means the device has left. This status also brings about the release below,
        // without which the orphans could not be freed.
        if (orphans)
            status = UsbStatus::NoDevice;
        for (size_t i = 0; i < pending.size(); ++i) {
            libusb_transfer* t = pending[i].transfer;
            if (!t || !pending[i].done)
                continue;
            // Once a status is bad it stays, and the remaining transfers are only freed. Replies
            // stored before that stay in `replies`, so the caller may use them only after Ok.
            if (status == UsbStatus::Ok)
                status = StatusOf(t->status);
            // Cuts the 32-byte buffer to what arrived: a status reply gives 6 bytes. The caller
            // compares these sizes with what it asked for.
            if (status == UsbStatus::Ok && i < replies.size())
                replies[i].assign(inBuffers[i].begin(), inBuffers[i].begin() + t->actual_length);
            libusb_free_transfer(t);
        }
        // Transfers cancelled at the deadline end as Failed; this gives the caller the real cause.
        if (timedOut && status == UsbStatus::Failed)
            status = UsbStatus::Timeout;
        if (status == UsbStatus::NoDevice)
            release();
        // Closed: libusb has taken the orphans off its list, and their
        // callbacks can no longer run.
        for (const Pending& p : pending)
            if (p.transfer && !p.done)
                libusb_free_transfer(p.transfer);
        return status;
    }

    void discardPendingReplies() override
    {
        // Reads up to 128 packets, 4096 bytes at most, and stops at the first read that fails,
        // normally after 20 ms without data. The limit keeps a chip that goes on sending from
        // holding the call forever.
        constexpr int kMostStalePackets = 128;
        constexpr unsigned kQuietMs = 20;
        uint8_t packet[kPacketSize];
        for (int i = 0; handle_ && i < kMostStalePackets; ++i) {
            int received = 0;
            if (libusb_bulk_transfer(handle_, kEndpointIn, packet, sizeof packet, &received, kQuietMs) != 0)
                break;
        }
    }

private:
    libusb_context* usable() const { return initError_ == 0 ? context_ : nullptr; }

    // Runs libusb's events until every submitted transfer has finished; after
    // a failure, or past the deadline, cancels what is left and waits for the
    // cancellations, so no buffer is freed while libusb still holds it (a
    // transfer orphaned by the device leaving waits for the handle's close).
    // Returns whether the deadline passed.
    bool waitAll(std::vector<Pending>& pending, bool cancelAtOnce, unsigned timeoutMs)
    {
        using clock = std::chrono::steady_clock;
        // Each transfer carries timeoutMs itself, so libusb normally reports a timeout first; this
        // deadline, 1100 ms for a timeout of 1000, is the backstop.
        const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs + 100);
        bool cancelled = false;
        bool timedOut = false;
        auto cancelRest = [&] {
            for (auto& p : pending) {
                if (!p.transfer || p.done)
                    continue;
                // Success here only means that the cancellation was requested. The buffer stays in
                // use until the callback runs, so `done` is left false.
                const int r = libusb_cancel_transfer(p.transfer);
                if (r == LIBUSB_ERROR_NO_DEVICE)
                    p.orphaned = true;
                else if (r != 0)
                    p.done = true; // never submitted or already over
            }
            cancelled = true;
        };
        if (cancelAtOnce)
            cancelRest();
        for (;;) {
            // Orphans count as finished, since waiting for their callbacks could go on without
            // end.
            const bool allDone = std::all_of(pending.begin(), pending.end(),
                                             [](const Pending& p) { return !p.transfer || p.done || p.orphaned; });
            if (allDone)
                return timedOut;
            // One failed transfer ends the whole exchange: if the OUT stalls, the replies it
            // should have caused will not come, and their INs would wait out the full timeout.
            const bool failed = std::any_of(pending.begin(), pending.end(), [](const Pending& p) {
                return p.transfer && p.done && p.transfer->status != LIBUSB_TRANSFER_COMPLETED;
            });
            if (!cancelled && (failed || clock::now() > deadline)) {
                timedOut = !failed;
                cancelRest();
            }
            // Waits at most 50 ms for events, so the deadline is looked at even when nothing
            // happens.
            timeval tick{0, 50'000};
            libusb_handle_events_timeout_completed(context_, &tick, nullptr);
        }
    }

    libusb_context* context_ = nullptr;
    int initError_ = 0;
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
};

} // namespace

std::shared_ptr<UsbTransport> MakeLibusbTransport() { return std::make_shared<LibusbTransport>(); }

} // namespace vendrix
