/*
 * Plays a HID bus in memory for tests, with no threads and no waiting. A write asks the device's
 * responder or model at once and queues the replies on the device, and a read takes the oldest.
 * Backend, connections and test share each device by shared_ptr, so a test can look at it or
 * change it while it is in use, and unplugging reaches connections already open through its
 * pluggedIn flag.
 */
#include "tests/support/FakeHidBackend.h"

#include <QUrl>

namespace {

class FakeConnection : public HidConnection
{
public:
    // Holding the device keeps it alive after the backend has dropped it, so a late read or write
    // can still find it unplugged.
    explicit FakeConnection(std::shared_ptr<FakeHidDevice> device) : m_device(std::move(device)) {}

    HidCaps caps() const override { return m_device->caps; }

    bool write(const QByteArray &report) override
    {
        if (!m_device->pluggedIn)
            return false;
        // Recorded before it is answered, so a report that gets no reply is in the log too.
        m_device->written << report;
        // A responder wins over the model. A device without one needs a model, which is used here
        // without a check.
        const QList<QByteArray> replies = m_device->responder
                                              ? m_device->responder(report)
                                              : m_device->model->handleOutputReport(report);
        // The queue is the device's, so replies left unread by one connection are there for the
        // next.
        for (const QByteArray &reply : replies)
            m_device->pending.push_back(reply);
        return true;
    }

    HidReadResult read(QByteArray &report, int) override
    {
        // Checked before the queue: once unplugged, replies still waiting are not handed out.
        if (!m_device->pluggedIn)
            return HidReadResult::Error;
        // Nothing will come: the tester was asked nothing it answers.
        if (m_device->pending.empty())
            return HidReadResult::Timeout;
        report = m_device->pending.front();
        m_device->pending.pop_front();
        // Brings a reply to the full input length, as a responder may give fewer bytes: 3 bytes on
        // a 64-byte device get 61 zeros.
        report.resize(m_device->caps.inputLength, '\0');
        return HidReadResult::Ok;
    }

private:
    std::shared_ptr<FakeHidDevice> m_device;
};

} // namespace

std::shared_ptr<FakeHidDevice> FakeHidDevice::tester(const QString &path,
                                                     const TesterModel::Settings &settings)
{
    auto device = std::make_shared<FakeHidDevice>();
    device->info = {path, QString(), 0x0894, 0x8000, QStringLiteral("KVL Moisture Tester")};
    // Caps and model take the same settings, so the announced lengths are those the model works
    // with.
    device->caps = {settings.inputLength, settings.outputLength};
    device->model = std::make_unique<TesterModel>(settings);
    return device;
}

std::shared_ptr<FakeHidDevice> FakeHidDevice::other(const QString &path, quint16 vendorId,
                                                    quint16 productId)
{
    auto device = std::make_shared<FakeHidDevice>();
    device->info = {path, QString(), vendorId, productId, QStringLiteral("USB Optical Mouse")};
    device->caps = {8, 8};
    // Takes every report and answers none, so reads time out; it also stands in for the model,
    // which stays null.
    device->responder = [](const QByteArray &) { return QList<QByteArray>(); };
    return device;
}

QList<QList<int>> FakeHidDevice::requests() const
{
    QList<QList<int>> result;
    // Needs reports of three bytes or more. The cast keeps values at 0 to 255, where a plain char
    // could give -1 for 0xFF.
    for (const QByteArray &report : written)
        result << QList<int>{quint8(report.at(0)), quint8(report.at(1)), quint8(report.at(2))};
    return result;
}

void FakeHidBackend::plug(const std::shared_ptr<FakeHidDevice> &device, bool announce)
{
    device->pluggedIn = true;
    // Each plug-in is a new instance, as the real backends tell one.
    device->info.instance = QString::number(++m_plugIns);
    m_devices << device;
    // Announced last, so that a listener asking for devices() straight away finds the new one.
    if (announce)
        emit changed();
}

void FakeHidBackend::unplug(const QString &path, bool announce)
{
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        if (m_devices.at(i)->info.path == path) {
            // The flag goes down before the backend lets go of the device, since open connections
            // know the unplugging only by it.
            m_devices.at(i)->pluggedIn = false;
            m_devices.removeAt(i);
            break;
        }
    }
    // Announced even when no device had the path.
    if (announce)
        emit changed();
}

QList<HidDeviceInfo> FakeHidBackend::devices()
{
    QList<HidDeviceInfo> result;
    for (const auto &device : m_devices)
        result << device->info;
    return result;
}

std::unique_ptr<HidConnection> FakeHidBackend::open(const QString &path, HidOpenError *error)
{
    for (const auto &device : m_devices) {
        if (device->info.path != path)
            continue;
        if (device->openError != HidOpenError::None) {
            *error = device->openError;
            return nullptr;
        }
        // Counts only opens that succeed. On success the error is left as the caller set it.
        ++device->opens;
        return std::make_unique<FakeConnection>(device);
    }
    *error = HidOpenError::Gone;
    return nullptr;
}

HidLockName FakeHidBackend::lockName(const QString &path) const
{
    for (const auto &device : m_devices) {
        if (device->info.path == path && device->lockFile)
            return *device->lockFile;
    }
    // Any path, even one with slashes, makes one file name.
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(path));
    // The slashes are percent-encoded: "/dev/x" becomes "%2Fdev%2Fx.lock", directly in the lock
    // folder. A path with no device plugged in gets a name as well.
    return {m_lockDirectory + QLatin1Char('/') + name + QStringLiteral(".lock"),
            HidLockName::Kind::LockFile};
}
