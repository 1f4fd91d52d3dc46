#pragma once

#include "files/FileKinds.h"
#include "hid/HidDeviceController.h"
#include "tester/SendCheck.h"
#include "tester/TesterLink.h"

#include <QStringList>

#include <functional>
#include <optional>

// One tester held by one program, and the testers on its HID bus: the window,
// kvlctl and watch all hold, ask and let go through it. It speaks the wire
// codes, so no front end has to: each asks for a file kind, a slot, a send.
class TesterSession
{
public:
    explicit TesterSession(HidBackend *backend);
    ~TesterSession();
    TesterSession(const TesterSession &) = delete;
    TesterSession &operator=(const TesterSession &) = delete;

    // The devices on the bus, the held one among them.
    HidDeviceController &controller() { return m_controller; }
    const HidDeviceController &controller() const { return m_controller; }
    static bool isTester(const HidDevice *device);

    // The paths of the plugged-in testers, in discovery order.
    QStringList testerPaths() const;

    // Holds the tester at `path`, or the only one when `path` is empty. Lets a
    // tester held before go first.
    HoldResult hold(const QString &path = QString());
    // Holds that very device, when nobody in this program holds it; unless Held,
    // nothing is held and the device is handed back.
    HoldResult hold(HidDevice *device);
    // Lets the held tester go and hands it back to the controller.
    void release();

    bool isHeld() const { return m_link.isConnected(); }
    HidDevice *device() const { return m_link.device(); }
    // Counts the holds: a caller that waited (a box) can tell that the tester
    // it asked about is no longer the one held.
    quint64 generation() const { return m_link.generation(); }
    // After LockFailed: the lock file and the system's reason.
    QString lockFailure() const { return m_link.lockFailure(); }

    // After stop() no exchange writes any more.
    void stop() { m_link.stop(); }
    bool isStopped() const { return m_link.isStopped(); }

    // Who the tester is: line 1 and 2 of its key file.
    TesterLink::Identity identity() { return m_link.readIdentity(); }
    // The slot count, then every slot's name.
    TesterLink::Listing
    listSlots(ReportProtocol::SlotCountByte reading = ReportProtocol::SlotCountByte::Unsigned)
    {
        return m_link.listSlots(reading);
    }
    // From the last listing.
    qint16 slotCount() const { return m_link.slotCount(); }
    qint16 freeSlots() const { return m_link.freeSlots(); }

    // The stored file of `kind`; `slot` matters for products only.
    TesterLink::TextReply readStored(FileKind kind, SlotNumber slot = {});
    // Makes `slot` the tester's current product; line 0 of its reply is the product's name.
    TesterLink::TextReply selectProduct(SlotNumber slot);
    // A read of the key file that only tells whether the tester still answers.
    TesterLink::Error ping();
    // Deletes the product in `slot`; the tester's status byte is not acted upon.
    TesterLink::Error deleteProduct(SlotNumber slot) { return m_link.deleteSlot(slot); }

    struct Sent
    {
        SendCheck check;                                   // not ok: nothing was written
        bool declined = false;                             // `confirm` said no: nothing written
        TesterLink::Error error = TesterLink::Error::None; // of the write
        bool written() const { return check.ok() && !declined; }
    };
    // Sends `file`, once the send check (SendCheck) allows it for this tester and
    // `confirm`, when given, agrees. The tester does not answer a write: what it
    // holds afterwards tells whether it was stored.
    Sent send(const FileText &file, bool engineeringMode,
              const std::function<bool()> &confirm = {});
    // `bytes` as a read gives them back once the tester holds them.
    static QByteArray asStored(const QByteArray &bytes);

    // The link itself, for the long operations over a held tester (backup, sync, history, watch).
    TesterLink &link() { return m_link; }

private:
    HidDeviceController m_controller;
    TesterLink m_link;
    HidDevice *m_device = nullptr;
};
