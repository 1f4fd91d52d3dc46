/*
 * Holds one tester at a time and turns each request for a file, a name or a slot into an output
 * report, with a reply read where one is due. Requests that are answered pass through
 * requestReport(), which has checkLengths() look at the stop flag, the device and its report
 * lengths before exchange() writes. writeFile() makes the same check but reads nothing back.
 * Nothing here matches a reply to its request except by order, so a reply left unread would be
 * taken for the next request's. hold() must have returned Held before an exchange can work.
 */
#include "tester/TesterLink.h"

#include "files/FileKinds.h"
#include "files/ProductNames.h"
#include "files/TextLines.h"
#include "hid/HidLog.h"
#include "tester/ReportProtocol.h"

#include <QElapsedTimer>

#include <cerrno>

// These four come from checkLengths() or from the size check in writeFile(), before exchange() is
// reached. After Timeout or ReadFailed the tester may already have acted on the request.
bool TesterLink::failedBeforeWrite(Error error)
{
    return error == Error::NoTester || error == Error::ReportTooShort || error == Error::TooLarge ||
           error == Error::Stopped;
}

QStringList TesterLink::TextReply::lines() const
{
    return splitLines(text);
}

TesterLink::TesterLink(QObject *parent) : QObject(parent) {}

TesterLink::~TesterLink() = default;

HoldResult TesterLink::hold(HidDevice *device)
{
    // The pointer release() returns is dropped here, so an owner that has to check the old device
    // in calls release() itself first, as TesterSession::hold() does.
    if (m_device)
        release();
    m_lockFailure.clear();
    m_accessFacts.reset();
    if (!device)
        return HoldResult::Gone;

    // One program at a time per tester: two programs' requests and replies would mix.
    auto lock = std::make_unique<TesterLock>();
    // The lock stays local until the hold succeeds, so every early return below drops it.
    const HidLockName lockFile = device->lockName();
    switch (lock->tryLock(lockFile)) {
    case TesterLock::Result::Taken:
        break;
    case TesterLock::Result::InUse:
        qCDebug(lcKvlHid) << "hold" << device->path() << "in use by another program";
        return HoldResult::InUse;
    case TesterLock::Result::Failed: {
        // Never without the lock: a program that went ahead could write to a tester another
        // program is talking to.
        qCDebug(lcKvlHid) << "hold" << device->path() << "cannot lock" << lockFile.path << ":"
                          << lock->reason();
        // Only here is the locked file the tester's own node. With a separate lock file, a refusal
        // says nothing about the tester and stays LockFailed.
        if (lockFile.kind == HidLockName::Kind::DeviceNode) {
            // Opening the node for the lock fails as opening it for the tester would.
            const std::error_code error = lock->error();
            if (error == std::errc::permission_denied ||
                error == std::errc::operation_not_permitted) {
                m_accessFacts = gatherDeviceAccessFacts(device->path());
                return HoldResult::NoPermission;
            }
            if (error == std::errc::no_such_file_or_directory ||
                error == std::errc::no_such_device || error == std::errc::no_such_device_or_address)
                return HoldResult::Gone;
        }
        m_lockFailure = lockFile.path.isEmpty()
                            ? lock->reason()
                            : QStringLiteral("%1: %2").arg(lockFile.path, lock->reason());
        return HoldResult::LockFailed;
    }
    }

    const HidCaps caps = device->caps(); // opens it
    // Asked only after caps(), because it is that call which opens the device.
    const HidOpenError error = device->openError();
    qCDebug(lcKvlHid) << "hold" << device->path() << "open error" << int(error);
    if (error != HidOpenError::None) {
        if (error == HidOpenError::PermissionDenied)
            m_accessFacts = gatherDeviceAccessFacts(device->path());
        return holdResultOf(error);
    }
    if (caps.inputLength < ReportProtocol::MinimumReportLength ||
        caps.outputLength < ReportProtocol::MinimumReportLength) {
        // The caller says why in its own words; this is for the debug log only.
        qCDebug(lcKvlHid) << "ignoring" << device->path() << "with report lengths"
                          << caps.inputLength << "in and" << caps.outputLength
                          << "out: a request needs 3 bytes";
        // caps() opened the device above, and nobody is going to hold it.
        device->close();
        return HoldResult::ReportsTooShort;
    }
    // Lock and device become members together, and only on success, so a set m_device means the
    // lock is held too. A failed hold leaves the generation as it was.
    m_lock = std::move(lock);
    m_device = device;
    ++m_generation;
    return HoldResult::Held;
}

// Drops the lock and forgets the device but does not close it; that is left to whoever gets the
// pointer. With nothing held it returns null, so a second call does no harm.
HidDevice *TesterLink::release()
{
    HidDevice *device = m_device;
    if (!device)
        return nullptr;
    qCDebug(lcKvlHid) << "release" << device->path();
    m_device = nullptr;
    m_lock.reset();
    return device;
}

// Run before every report. The stop flag comes first, so a stopped link answers Stopped even with
// nothing held. It is looked at once per request: a stop() during an exchange does not cut short a
// read already waiting.
TesterLink::Error TesterLink::checkLengths(HidCaps *caps)
{
    if (m_stopped)
        return Error::Stopped;
    if (!m_device)
        return Error::NoTester;
    *caps = m_device->caps();
    if (caps->outputLength < ReportProtocol::MinimumReportLength ||
        caps->inputLength < ReportProtocol::MinimumReportLength)
        return Error::ReportTooShort;
    return Error::None;
}

// Callers must have passed checkLengths(), since m_device is used unchecked here. `reply` may be
// null only when `wantReply` is false; `code` and `argument` serve the log alone.
TesterLink::Error TesterLink::exchange(const QByteArray &report, bool wantReply, QByteArray *reply,
                                       quint8 code, int argument)
{
    QElapsedTimer timer;
    timer.start();
    // The tester's answer, not the write's result, tells whether it went through.
    m_device->write(report);
    Error error = Error::None;
    if (wantReply) {
        // A read that succeeds sets the whole reply; one that fails leaves zeros.
        const int inputLength = m_device->caps().inputLength;
        switch (m_device->read(*reply, ReplyTimeoutMs)) {
        case HidReadResult::Ok:
            break;
        case HidReadResult::Timeout:
            error = Error::Timeout;
            reply->fill('\0', inputLength);
            break;
        case HidReadResult::Error:
            error = Error::ReadFailed;
            reply->fill('\0', inputLength); // reads as an empty reply
            break;
        }
        // Brings every reply to the full input length, so the decoders always get the same size:
        // with reports of 64 bytes, a read of 10 gains 54 zeros.
        reply->resize(inputLength, '\0');
    }
    qCDebug(lcKvlHid).nospace() << "report " << quint8(report.at(0)) << " code " << code
                                << " argument " << (argument & 0xFF) << ": wrote " << report.size()
                                << " bytes, read " << (wantReply ? reply->size() : 0)
                                << " bytes in " << timer.nsecsElapsed() / 1000 << " us, error "
                                << int(error);
    return error;
}

// When the check fails, `reply` stays as the caller passed it; after an exchange it has the full
// input length, whatever the error.
TesterLink::Error TesterLink::requestReport(quint8 requestCode, int argument, QByteArray *reply)
{
    HidCaps caps;
    if (const Error error = checkLengths(&caps); error != Error::None)
        return error;
    return exchange(ReportProtocol::requestReport(caps.outputLength, requestCode, argument), true,
                    reply, requestCode, argument);
}

TesterLink::TextReply TesterLink::readText(quint8 requestCode, int argument)
{
    TextReply result;
    QByteArray reply;
    result.error = requestReport(requestCode, argument, &reply);
    // After ReadFailed the zeros are decoded like a reply and the error is kept beside the text.
    // After a Timeout the text simply stays empty.
    if (result.error == Error::None || result.error == Error::ReadFailed)
        result.text = ReportProtocol::replyText(reply);
    return result;
}

TesterLink::Listing TesterLink::listSlots(ReportProtocol::SlotCountByte reading)
{
    Listing listing;
    QByteArray reply;
    listing.error = requestReport(ReportProtocol::ProductSlotCount, 0, &reply);
    if (listing.error != Error::None && listing.error != Error::ReadFailed)
        return listing;
    listing.slotCount = ReportProtocol::slotCount(reply, reading);
    // Every slot counts as free until its name is read: 10 slots with 3 names end at 7 free.
    listing.freeSlots = listing.slotCount;
    for (int i = 0; i < listing.slotCount; ++i) {
        const TextReply name = readText(ReportProtocol::ProductName, i);
        if (name.error != Error::None && listing.error == Error::None)
            listing.error = name.error;
        // ReadFailed still adds an entry, so the later ones keep their places. Any other error
        // ends the loop, leaving fewer entries than slotCount and the unread slots counted as
        // free.
        if (name.error != Error::None && name.error != Error::ReadFailed)
            break;
        Slot slot;
        // Latin-1 maps each character to one byte, so the line survives the way to bytes and back
        // for decoding.
        slot.nameLine = splitLines(name.text).constFirst().toLatin1();
        if (!slot.isFree()) {
            const DecodedProductName decoded =
                decodeProductName(QString::fromLatin1(slot.nameLine));
            slot.name = decoded.name;
            slot.hadEscape = decoded.hadEscape;
            if (listing.freeSlots > 0)
                --listing.freeSlots;
        }
        listing.entries << slot;
    }
    // Also reached when the loop broke off; only a count request that failed outright keeps the
    // figures of the listing before.
    m_slotCount = listing.slotCount;
    m_freeSlots = listing.freeSlots;
    return listing;
}

TesterLink::Identity TesterLink::readIdentity()
{
    Identity identity;
    const TextReply key = readText(ReportProtocol::ReadKey, 0);
    identity.error = key.error;
    const QStringList lines = key.lines();
    // value() gives an empty string for a line that is not there, so a short key file yields empty
    // fields, not a failure.
    identity.serialNumber = lines.value(1);
    identity.model = lines.value(2);
    return identity;
}

// The one place a slot number becomes the tester's argument byte.
static int slotArgument(SlotNumber slot)
{
    return slot.number - 1;
}

TesterLink::Error TesterLink::deleteSlot(SlotNumber slot)
{
    // Read only to take the reply off the link; its content is dropped.
    QByteArray reply;
    return requestReport(ReportProtocol::DeleteProduct, slotArgument(slot), &reply);
}

TesterLink::Error TesterLink::deleteSlotReadBack(SlotNumber slot)
{
    const Error error = deleteSlot(slot);
    // Only a request that was written but not answered leaves the outcome open. Every other
    // result, None included, is returned without a read-back.
    if ((error != Error::Timeout && error != Error::ReadFailed) || !m_device || m_stopped)
        return error;
    // A reply that comes later still would be taken for the next request's.
    QByteArray late;
    // A second full wait, so a silent tester costs two timeouts before the read-back even starts.
    const HidReadResult waited = m_device->read(late, ReplyTimeoutMs);
    qCDebug(lcKvlHid) << "delete of slot" << slot.number << "unanswered; late reply"
                      << (waited == HidReadResult::Ok ? "came" : "did not come");
    const TextReply name = readText(ReportProtocol::ProductName, slotArgument(slot));
    // The key file never reads as one line: its serial number on line 1 says
    // that replies and requests are in step again.
    const Identity identity = readIdentity();
    // Were replies still one behind, the name request would have got the delete's answer and the
    // key request the name, a single line with no serial number.
    if (name.error != Error::None || identity.error != Error::None ||
        identity.serialNumber.isEmpty())
        return error;
    return splitLines(name.text).constFirst().isEmpty() ? Error::None : error;
}

TesterLink::TextReply TesterLink::selectSlot(SlotNumber slot)
{
    return readText(ReportProtocol::SelectProduct, slotArgument(slot));
}

TesterLink::TextReply TesterLink::readFile(FileKind kind, SlotNumber slot)
{
    return readText(ReportProtocol::readRequest(kind),
                    ReportProtocol::readArgument(kind, slotArgument(slot)));
}

TesterLink::Error TesterLink::writeFile(FileKind kind, const QByteArray &text)
{
    HidCaps caps;
    if (const Error error = checkLengths(&caps); error != Error::None)
        return error;
    // A file travels whole in one report; one that does not fit is never written.
    const auto report = ReportProtocol::writeReport(caps.outputLength, kind, text);
    if (!report)
        return Error::TooLarge;
    // None here means only that the report was handed to the device; exchange() does not look at
    // the write's result.
    return exchange(*report, false, nullptr, 0, 0);
}

int TesterLink::fileCapacity(FileKind kind)
{
    const int write = writeCapacity(kind);
    if (write < 0)
        return -1;
    // A capacity of 0 or more implies a held device, so m_device is set here. If a write takes
    // 1000 bytes and a reply 900, the answer is 900.
    return qMin(write, ReportProtocol::readCapacity(m_device->caps().inputLength, kind));
}

// Does not look at the stop flag, so capacities can still be asked after stop().
int TesterLink::writeCapacity(FileKind kind)
{
    const int outputLength = m_device ? m_device->caps().outputLength : 0;
    if (outputLength < ReportProtocol::MinimumReportLength)
        return -1;
    if (ReportProtocol::writeCode(kind) == 0)
        return 0;
    return ReportProtocol::writeCapacity(outputLength, kind);
}
