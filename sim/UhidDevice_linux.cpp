/*
 * Creates a HID device in the kernel by writing events to /dev/uhid and serves it from the Qt
 * event loop. plugIn() opens the file, sends the create event and starts a notifier; the notifier
 * runs receiveEvents(), which passes output reports to the responder and sends its answers back
 * through sendReplies() and sendInput(). Everything written goes through sendEvent(). The open
 * descriptor is the shared state: it is -1 while unplugged, and the device lives in the kernel
 * only as long as it stays open.
 */
#include "sim/UhidDevice.h"

#include <QSocketNotifier>

#include <linux/input.h>
#include <linux/uhid.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *kUhidPath = "/dev/uhid";

// Fills a fixed-size kernel text field, cutting text that is too long. At most capacity - 1 bytes
// are copied, so the last byte stays zero and ends the string; capacity must be at least 1.
void copyText(__u8 *target, size_t capacity, const QByteArray &text)
{
    std::memset(target, 0, capacity);
    std::memcpy(target, text.constData(), std::min<size_t>(text.size(), capacity - 1));
}

} // namespace

UhidDevice::UhidDevice(QObject *parent) : QObject(parent) {}

UhidDevice::~UhidDevice()
{
    unplug();
}

bool UhidDevice::plugIn(const Identity &identity, Responder responder, QString *errorMessage)
{
    // A second call replaces the earlier device instead of leaking its descriptor and notifier.
    unplug();
    // Non-blocking mode is what lets receiveEvents() read until the queue is empty and then return
    // to the event loop.
    m_fd = ::open(kUhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        // errno is saved at once, because the calls that build the message may change it.
        const int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            *errorMessage =
                QStringLiteral(
                    "%1 is missing: the kernel's uhid module is not loaded. Load it with "
                    "\"sudo modprobe uhid\" and try again.")
                    .arg(QLatin1String(kUhidPath));
        } else if (error == EACCES || error == EPERM) {
            *errorMessage = QStringLiteral("No permission to open %1: run kvl-tester-sim --uhid as "
                                           "root (for example with sudo).")
                                .arg(QLatin1String(kUhidPath));
        } else {
            *errorMessage =
                QStringLiteral("cannot open %1: %2")
                    .arg(QLatin1String(kUhidPath), QString::fromLocal8Bit(std::strerror(error)));
        }
        return false;
    }

    struct uhid_event event = {};
    event.type = UHID_CREATE2;
    uhid_create2_req &create = event.u.create2;
    copyText(create.name, sizeof create.name, identity.productName.toUtf8());
    copyText(create.phys, sizeof create.phys, QByteArrayLiteral("kvl-tester-sim"));
    copyText(create.uniq, sizeof create.uniq, {});
    const QByteArray &descriptor = identity.reportDescriptor;
    // The create event holds the descriptor in a fixed array, so the size is checked before the
    // memcpy below. An empty descriptor would describe no reports at all.
    if (descriptor.isEmpty() || descriptor.size() > qsizetype(sizeof create.rd_data)) {
        *errorMessage =
            QStringLiteral("report descriptor of %1 bytes does not fit").arg(descriptor.size());
        // No device exists yet at this point, so the destroy event sent by unplug() has no effect;
        // the call is here to close the descriptor and reset it to -1.
        unplug();
        return false;
    }
    create.rd_size = __u16(descriptor.size());
    std::memcpy(create.rd_data, descriptor.constData(), descriptor.size());
    create.bus = BUS_USB;
    create.vendor = identity.vendorId;
    create.product = identity.productId;
    create.version = 0x0100;
    create.country = 0;
    // The whole event is sent, with the fields not set above still zero. On failure errno is read
    // before close(), which could overwrite it.
    if (!sendEvent(&event, sizeof event)) {
        *errorMessage = QStringLiteral("the kernel refused the device: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }

    m_numbered = identity.numbered;
    m_responder = std::move(responder);
    // Events the kernel queues after the create event wait in the descriptor until the event loop
    // runs, so the responder and the numbering are in place before the first one is handled.
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UhidDevice::receiveEvents);
    return true;
}

void UhidDevice::unplug()
{
    // The notifier goes first so that it never watches a closed descriptor, whose number the
    // system may hand out again. Deleting a null pointer is harmless, which lets unplug() run
    // repeatedly or before any plugIn().
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd < 0)
        return;
    // Closing alone would destroy it too; saying so keeps the order plain.
    struct uhid_event event = {};
    event.type = UHID_DESTROY;
    // The destroy event carries no data, so only its type field is written; the kernel takes the
    // rest as zero.
    sendEvent(&event, sizeof event.type);
    ::close(m_fd);
    m_fd = -1;
}

// Handles every event waiting in the queue. Each read() returns one event, and the loop ends when
// a read fails, normally with EAGAIN once the queue is empty.
void UhidDevice::receiveEvents()
{
    struct uhid_event event;
    for (;;) {
        const ssize_t got = ::read(m_fd, &event, sizeof event);
        if (got < 0) {
            // An interrupted read also just returns: the descriptor is still readable, so the
            // notifier fires again.
            if (errno != EAGAIN && errno != EINTR)
                std::fprintf(stderr, "reading %s failed: %s\n", kUhidPath, std::strerror(errno));
            return;
        }
        if (got < qsizetype(sizeof event.type))
            return;

        switch (event.type) {
        case UHID_OUTPUT: {
            // The size field is capped at the array's length so that the copy stays within the
            // event. The copy also keeps the report valid while the next read reuses the event.
            const QByteArray report(reinterpret_cast<const char *>(event.u.output.data),
                                    std::min<int>(event.u.output.size, UHID_DATA_MAX));
            if (m_responder)
                sendReplies(m_responder(report));
            break;
        }
        case UHID_GET_REPORT: {
            // The tester has no feature reports; a quick "no" keeps the kernel from waiting.
            struct uhid_event answer = {};
            answer.type = UHID_GET_REPORT_REPLY;
            // The kernel matches an answer to its waiting request by this id, so it must be echoed
            // unchanged.
            answer.u.get_report_reply.id = event.u.get_report.id;
            answer.u.get_report_reply.err = EIO;
            sendEvent(&answer, sizeof answer);
            break;
        }
        // Setting a report this way is turned down with an error as well; output reports are taken
        // only through UHID_OUTPUT.
        case UHID_SET_REPORT: {
            struct uhid_event answer = {};
            answer.type = UHID_SET_REPORT_REPLY;
            answer.u.set_report_reply.id = event.u.set_report.id;
            answer.u.set_report_reply.err = EIO;
            sendEvent(&answer, sizeof answer);
            break;
        }
        default: // start, stop, open, close: nothing to do
            break;
        }
    }
}

// A reply may come late, after the device was unplugged, and is then dropped. For a device without
// report IDs byte 0 is cut off, so a reply of 4097 bytes goes out as 4096, just within the
// kernel's limit, while a numbered one of that length is turned away by sendInput(). One failed
// reply does not stop those after it.
void UhidDevice::sendReplies(const QList<QByteArray> &replies)
{
    if (m_fd < 0)
        return;
    for (const QByteArray &reply : replies)
        sendInput(m_numbered ? reply : reply.mid(1));
}

bool UhidDevice::sendInput(const QByteArray &data)
{
    // The upper bound protects the memcpy into the event's fixed array. An empty report is what
    // remains of a one-byte reply once byte 0 is removed.
    if (data.isEmpty() || data.size() > UHID_DATA_MAX) {
        std::fprintf(stderr, "input report of %lld bytes not sent\n",
                     static_cast<long long>(data.size()));
        return false;
    }
    struct uhid_event event = {};
    event.type = UHID_INPUT2;
    event.u.input2.size = __u16(data.size());
    std::memcpy(event.u.input2.data, data.constData(), data.size());
    if (!sendEvent(&event, sizeof event)) {
        std::fprintf(stderr, "sending an input report failed: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

bool UhidDevice::sendEvent(const void *event, size_t size)
{
    // /dev/uhid takes each event whole or not at all, and never blocks a write.
    ssize_t written;
    // A write interrupted by a signal is repeated; other errors return false with errno still set,
    // which the callers use for their messages.
    do {
        written = ::write(m_fd, event, size);
    } while (written < 0 && errno == EINTR);
    return written == ssize_t(size);
}
