// SPDX-License-Identifier: GPL-3.0-or-later
#include "mock_node/mock_ch341_node.h"

#include "link/usb/ch341_packets.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vendrix::testing {
namespace {

using namespace vendrix::ch341usb;

constexpr const char* kKernelDriver = "spi-ch341";

// How many reply packets the chip sends for one bulk OUT transfer: one for
// each get-status packet, each SPI packet and each UIO packet that samples.
// The emulator queues them; taking exactly this many keeps none behind.
size_t RepliesProduced(const uint8_t* out, size_t length)
{
    // Example: an SPI packet with data followed by a UIO packet holding kUioIn gives 2, while an
    // SPI packet that is only its command byte adds none.
    size_t replies = 0;
    for (size_t at = 0; at < length; at += kPacketSize) {
        const uint8_t* packet = out + at;
        // The last packet may be short; clamping the size keeps the searches below inside the
        // transfer.
        const size_t size = std::min(kPacketSize, length - at);
        if (packet[0] == kCmdGetStatus || (packet[0] == kCmdSpiStream && size > 1))
            ++replies;
        if (packet[0] == kCmdUioStream) {
            // Without kUioEnd, std::find yields the packet's end, so the whole packet is searched.
            // A kUioIn behind the end marker does not count.
            const uint8_t* end = std::find(packet + 1, packet + size, kUioEnd);
            if (std::find(packet + 1, end, kUioIn) != end)
                ++replies;
        }
    }
    return replies;
}

usbdevfs_urb& UrbOf(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

void Fail(UMockdevIoctlClient* client, int error) { umockdev_ioctl_client_complete(client, -1, error); }
void Succeed(UMockdevIoctlClient* client, int result = 0) { umockdev_ioctl_client_complete(client, result, 0); }

} // namespace

MockCh341Node::MockCh341Node(sim::UsbCh341Emulator* emulator, size_t emulatorPosition)
    : emulator_(emulator), position_(emulatorPosition)
{
    handler_ = umockdev_ioctl_base_new();
    // The signal carries a bare pointer to this node, so the node must outlive any ioctl still
    // being handled.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctl), this);
}

MockCh341Node::~MockCh341Node()
{
    // URBs that were never reaped still hold umockdev references, which are given back here.
    std::lock_guard lock(mutex_);
    for (auto* list : {&waitingIns_, &silentOuts_, &finished_}) {
        for (Urb& u : *list)
            drop(u);
        list->clear();
    }
    g_object_unref(handler_);
}

// Copies of an Urb share the same two references without counting them, so just one copy may be
// dropped. Resetting it makes a second drop of the same object harmless.
void MockCh341Node::drop(Urb& urb)
{
    if (urb.buffer)
        umockdev_ioctl_data_unref(urb.buffer);
    if (urb.urb)
        umockdev_ioctl_data_unref(urb.urb);
    urb = {};
}

// The position is read when the emulator is claimed, so a change does not touch a claim already
// held.
void MockCh341Node::setEmulatorPosition(size_t position)
{
    std::lock_guard lock(mutex_);
    position_ = position;
}

void MockCh341Node::setPlugged(bool plugged)
{
    std::lock_guard lock(mutex_);
    plugged_ = plugged;
    // Plugging in again restores neither the claim nor the driver binding. URBs already in
    // finished_ are kept, since the caller may still reap them.
    if (!plugged) {
        claimed_ = false;
        driverBound_ = false;
        replies_.clear();
        failInFlight(-ESHUTDOWN);
    }
}

// Only the flag changes: OUT URBs held in silentOuts_ stay there until discarded or unplugged, and
// waiting IN URBs are looked at again on the next submit.
void MockCh341Node::setAnswering(bool answering)
{
    std::lock_guard lock(mutex_);
    answering_ = answering;
}

void MockCh341Node::bindKernelDriver()
{
    std::lock_guard lock(mutex_);
    driverBound_ = true;
}

bool MockCh341Node::kernelDriverBound() const
{
    std::lock_guard lock(mutex_);
    return driverBound_;
}

// Counts refused attach requests too, those answered with EBUSY because the interface was claimed.
int MockCh341Node::kernelDriverAttachRequests() const
{
    std::lock_guard lock(mutex_);
    return attachRequests_;
}

bool MockCh341Node::interfaceClaimed() const
{
    std::lock_guard lock(mutex_);
    return claimed_;
}

int MockCh341Node::transfersDone() const
{
    std::lock_guard lock(mutex_);
    return transfersDone_;
}

gboolean MockCh341Node::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    static_cast<MockCh341Node*>(self)->handle(client);
    return TRUE; // every ioctl is answered here: umockdev's defaults would act on the caller's pointers
}

// Holds mutex_ for the whole request. The helpers it calls rely on that and must not lock again,
// because std::mutex is not recursive.
void MockCh341Node::handle(UMockdevIoctlClient* client)
{
    std::lock_guard lock(mutex_);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Reaping comes before the plugged check so that URBs ended by an unplug can still be
    // collected, as USBDEVFS_CAP_REAP_AFTER_DISCONNECT promises.
    if (request == USBDEVFS_REAPURBNDELAY)
        return reap(client, arg);
    if (!plugged_)
        return Fail(client, ENODEV);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
        *reinterpret_cast<uint32_t*>(caps->data) = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        umockdev_ioctl_data_unref(caps);
        return Succeed(client);
    }
    case USBDEVFS_GETDRIVER: {
        if (!driverBound_)
            return Fail(client, ENODATA);
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
        auto* getDriver = reinterpret_cast<usbdevfs_getdriver*>(d->data);
        std::strncpy(getDriver->driver, kKernelDriver, sizeof getDriver->driver - 1);
        umockdev_ioctl_data_unref(d);
        return Succeed(client);
    }
    case USBDEVFS_IOCTL: return usbIoctl(client, arg);
    // The driver has to be unbound first, because claimForUse refuses while one is bound.
    case USBDEVFS_DISCONNECT_CLAIM: driverBound_ = false; return claimInterface(client);
    case USBDEVFS_CLAIMINTERFACE: return claimInterface(client);
    case USBDEVFS_RELEASEINTERFACE:
        // Releasing an unclaimed interface also succeeds, but leaves the emulator alone.
        if (claimed_ && emulator_)
            emulator_->release();
        claimed_ = false;
        return Succeed(client);
    case USBDEVFS_SUBMITURB: return submit(client, arg);
    case USBDEVFS_DISCARDURB: return discard(client, arg);
    default: return Fail(client, ENOTTY);
    }
}

// Detach (DISCONNECT) and re-attach (CONNECT) of the interface's kernel driver.
void MockCh341Node::usbIoctl(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
    const int code = reinterpret_cast<usbdevfs_ioctl*>(d->data)->ioctl_code;
    umockdev_ioctl_data_unref(d);
    if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (!driverBound_)
            return Fail(client, ENODATA);
        driverBound_ = false;
        return Succeed(client);
    }
    if (code == static_cast<int>(USBDEVFS_CONNECT)) {
        // Counted before the claim check, so an attempt that fails is recorded as well.
        ++attachRequests_;
        if (claimed_)
            return Fail(client, EBUSY);
        driverBound_ = true;
        // The result 1 means that a driver was bound; libusb takes 0 as none found.
        return Succeed(client, 1);
    }
    Fail(client, ENOTTY);
}

// The interface is the kernel driver's while it is bound.
int MockCh341Node::claimForUse()
{
    if (driverBound_)
        return EBUSY;
    if (claimed_)
        return 0;
    if (emulator_) {
        // A process that died holding the bridge left it claimed on the emulator.
        emulator_->release();
        if (!emulator_->claim(position_).ok)
            return EBUSY;
    }
    claimed_ = true;
    // A new claim must not receive replies to commands sent under an earlier one.
    replies_.clear();
    return 0;
}

void MockCh341Node::claimInterface(UMockdevIoctlClient* client)
{
    // Clearing the flag defeats the early return in claimForUse, so an explicit claim always
    // claims the emulator afresh and empties replies_. If it fails, the interface stays unclaimed.
    claimed_ = false;
    const int error = claimForUse();
    if (error != 0)
        return Fail(client, error);
    Succeed(client);
}

void MockCh341Node::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    const usbdevfs_urb& u = UrbOf(urbData);
    const bool bulkOut = u.type == USBDEVFS_URB_TYPE_BULK && u.endpoint == kEndpointOut;
    const bool bulkIn = u.type == USBDEVFS_URB_TYPE_BULK && u.endpoint == kEndpointIn;
    if (!emulator_ || (!bulkOut && !bulkIn)) {
        umockdev_ioctl_data_unref(urbData);
        return Fail(client, ENOENT); // as the kernel answers for an endpoint the device lacks
    }
    if (const int error = claimForUse(); error != 0) {
        umockdev_ioctl_data_unref(urbData);
        return Fail(client, error);
    }
    // From here the Urb owns both references; they travel with it through the queues until drop
    // releases them.
    Urb urb{urbData, umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                 static_cast<gsize>(u.buffer_length), nullptr)};
    // The submit is answered before the transfer runs, since it only reports acceptance. The
    // outcome, even a stall, reaches the caller through reap.
    Succeed(client);
    if (bulkIn)
        waitingIns_.push_back(urb);
    else if (!answering_)
        silentOuts_.push_back(urb);
    else
        runOut(urb);
    // Runs after either direction: a new OUT may have produced replies for waiting INs, and a new
    // IN may find a reply already queued.
    if (answering_)
        serveIns();
}

// The emulator runs the command packets; their replies wait for IN URBs.
void MockCh341Node::runOut(Urb& urb)
{
    const auto* out = urb.buffer->data;
    const auto length = static_cast<size_t>(urb.buffer->data_len);
    // The size of this vector tells the emulator how many replies to collect.
    std::vector<std::vector<uint8_t>> replies(RepliesProduced(out, length));
    const UsbStatus status = emulator_->exchange({out, length}, replies, 0);
    if (status != UsbStatus::Ok)
        return finish(urb, -EPIPE, 0); // the chip stalls on what it cannot run
    for (auto& r : replies)
        replies_.push_back(std::move(r));
    finish(urb, 0, static_cast<int>(length));
}

// Pairs the oldest IN URB with the oldest reply, one reply per URB. An 8-byte reply to a 4-byte
// buffer gives an actual length of 4, and the other 4 bytes are discarded.
void MockCh341Node::serveIns()
{
    while (!waitingIns_.empty() && !replies_.empty()) {
        Urb urb = waitingIns_.front();
        waitingIns_.pop_front();
        const std::vector<uint8_t>& reply = replies_.front();
        const size_t n = std::min(reply.size(), static_cast<size_t>(urb.buffer->data_len));
        std::copy_n(reply.begin(), n, urb.buffer->data);
        // The reply is a reference into the queue, so it may be popped only after the copy.
        replies_.pop_front();
        finish(urb, 0, static_cast<int>(n));
    }
}

// Takes over the references, so the caller must remove its own entry without dropping it. The
// status is 0 or a negative errno, as the kernel stores it, and only 0 counts as a transfer done.
void MockCh341Node::finish(Urb urb, int status, int actualLength)
{
    usbdevfs_urb& u = UrbOf(urb.urb);
    u.status = status;
    u.actual_length = actualLength;
    if (status == 0)
        ++transfersDone_;
    finished_.push_back(urb);
}

void MockCh341Node::failInFlight(int status)
{
    for (auto* list : {&waitingIns_, &silentOuts_}) {
        for (Urb& u : *list)
            finish(u, status, 0);
        // The entries now belong to finished_, so the list is cleared without dropping them.
        list->clear();
    }
}

void MockCh341Node::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    // On a plugged node EAGAIN means nothing is ready yet; after an unplug, ENODEV tells the
    // caller that nothing more will come.
    if (finished_.empty())
        return Fail(client, plugged_ ? EAGAIN : ENODEV);
    Urb urb = finished_.front();
    finished_.pop_front();
    UMockdevIoctlData* where = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    // Linking the local URB copy into the caller's pointer lets umockdev write its status and data
    // back on completion, so the references may be dropped only after Succeed.
    umockdev_ioctl_data_set_ptr(where, 0, urb.urb);
    Succeed(client);
    umockdev_ioctl_data_unref(where);
    drop(urb);
}

// A cancelled URB is handed back by the next reap with ENOENT.
void MockCh341Node::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    // The ioctl argument is itself the URB's address in the caller's memory, so it is compared
    // with client_addr and not with the local copy's address.
    const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
    for (auto* list : {&waitingIns_, &silentOuts_}) {
        const auto it = std::find_if(list->begin(), list->end(),
                                     [&](const Urb& u) { return u.urb->client_addr == address; });
        if (it != list->end()) {
            Urb urb = *it;
            list->erase(it);
            finish(urb, -ENOENT, 0);
            return Succeed(client);
        }
    }
    // A URB that already finished is in neither list, so cancelling it fails and its real result
    // stays queued for reap.
    Fail(client, EINVAL);
}

} // namespace vendrix::testing
