#pragma once

#include "files/FileKinds.h"
#include "hid/HidDevice.h"
#include "tester/DeviceAccess.h"
#include "tester/HoldResult.h"
#include "tester/ReportProtocol.h"
#include "tester/TesterLock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// A product slot as everything above the link counts it: from 1. Only the link
// turns it into the tester's argument byte, which counts from 0, so slot 0
// (nothing chosen) goes out as 255. A type of its own, so that no plain index
// can stand in for it.
struct SlotNumber
{
    int number = 1;
};

// The held tester and every exchange with it, without any window: each call
// writes one output report and reads at most one reply, and returns what the
// tester said or why it could not be asked. The window and kvlctl both sit on it.
class TesterLink : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 VendorId = 0x0894;
    static constexpr quint16 ProductId = 0x8000;
    // A tester answers in milliseconds; a silent one must not hang the caller.
    static constexpr int ReplyTimeoutMs = 3000;

    enum class Error {
        None,
        NoTester,       // nothing held
        ReportTooShort, // a report length below 3: no request fits
        TooLarge,       // the file does not fit into one write report
        Stopped,        // stop() was called: nothing more is sent
        Timeout,        // written, but no reply came in time
        ReadFailed,     // written, but the read failed (the tester went away, or just this read)
    };
    // True when the error came before anything was written.
    static bool failedBeforeWrite(Error error);

    struct TextReply
    {
        Error error = Error::None;
        QString text; // as decoded: CR LF between lines, the closing one dropped
        QStringList lines() const;
    };

    struct Slot
    {
        QByteArray nameLine; // line 0 of the reply to request 18, as sent
        QString name;        // decoded, "" for a free slot
        bool hadEscape = false;
        bool isFree() const { return nameLine.isEmpty(); }
    };

    struct Listing
    {
        Error error = Error::None; // the first error met; the listing goes on after ReadFailed
        qint16 slotCount = 0;
        qint16 freeSlots = 0;
        QList<Slot> entries; // one per slot, in slot order
        int usedSlots() const { return slotCount - freeSlots; }
        // A free one when the tester has no such slot.
        Slot slot(SlotNumber slot) const { return entries.value(slot.number - 1); }
    };

    struct Identity
    {
        Error error = Error::None;
        QString serialNumber; // line 1 of the key file
        QString model;        // line 2
    };

    explicit TesterLink(QObject *parent = nullptr);
    ~TesterLink() override;

    // Takes `device` as the held tester and opens it. The lock keeps a second
    // program off the same tester: InUse when another holds it, LockFailed when
    // it cannot be taken for another reason (see lockFailure()). Unless Held,
    // nothing is held.
    HoldResult hold(HidDevice *device);
    // After LockFailed: the lock file and the system's reason.
    QString lockFailure() const { return m_lockFailure; }
    // After NoPermission: why this user may not open the device, gathered as it was refused.
    const std::optional<DeviceAccessFacts> &accessFacts() const { return m_accessFacts; }
    // Lets the held tester go and hands it back, to be checked in.
    HidDevice *release();
    bool isConnected() const { return m_device != nullptr; }
    // Counts the holds: a caller that waited (a modal box) can tell that the
    // tester it asked about is no longer the one held.
    quint64 generation() const { return m_generation; }
    HidDevice *device() const { return m_device; }

    // From the last listing.
    qint16 slotCount() const { return m_slotCount; }
    qint16 freeSlots() const { return m_freeSlots; }

    // After stop() every exchange answers Error::Stopped without writing. Another thread may
    // call it while this link's own thread is in an exchange.
    void stop() { m_stopped = true; }
    bool isStopped() const { return m_stopped.load(); }

    // A text request (2 to 7, 18, 19) and its reply.
    TextReply readText(quint8 requestCode, int argument);
    // Request 21, then 18 for every slot.
    Listing
    listSlots(ReportProtocol::SlotCountByte reading = ReportProtocol::SlotCountByte::Unsigned);
    // The key file's serial number and model.
    Identity readIdentity();
    // Request 33 for `slot`; the tester's status byte is not acted upon.
    Error deleteSlot(SlotNumber slot);
    // Request 33 for `slot`, told by what the tester holds afterwards: a
    // tester whose answer is late or lost may have deleted it all the same, so
    // then a late answer is waited for and dropped, and the slot is read back.
    // None when the slot reads back free; the delete's error when it does not,
    // or when the read-back cannot be trusted.
    Error deleteSlotReadBack(SlotNumber slot);
    // Request 19: makes `slot` the tester's current product; line 0 of the reply is its name.
    TextReply selectSlot(SlotNumber slot);
    // The stored file of `kind`; `slot` matters for a file in slots only.
    TextReply readFile(FileKind kind, SlotNumber slot = {});
    // One write report with the whole file; no reply is read. A kind the tester
    // never takes is TooLarge: no report can carry it.
    Error writeFile(FileKind kind, const QByteArray &text);
    // The most bytes one write report takes of a file of `kind`; -1 with no
    // usable tester, 0 for a kind the tester never takes.
    int writeCapacity(FileKind kind);
    // The most bytes a file of `kind` can have so that the tester takes it in
    // one write report and gives it back whole in one reply; -1 with no usable tester.
    int fileCapacity(FileKind kind);

private:
    // One output report out and, when `wantReply`, one input report back.
    Error exchange(const QByteArray &report, bool wantReply, QByteArray *reply, quint8 code,
                   int argument);
    Error requestReport(quint8 requestCode, int argument, QByteArray *reply);
    Error checkLengths(HidCaps *caps);

    HidDevice *m_device = nullptr;
    std::unique_ptr<TesterLock> m_lock;
    QString m_lockFailure;
    std::optional<DeviceAccessFacts> m_accessFacts;
    qint16 m_slotCount = 0;
    qint16 m_freeSlots = 0;
    std::atomic<bool> m_stopped = false;
    quint64 m_generation = 0;
};
