#pragma once

#include "hid/HidBackend.h"
#include "sim/TesterModel.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// A device on the fake bus. It records every output report and answers with a
// TesterModel, or with what a test's responder says.
struct FakeHidDevice
{
    HidDeviceInfo info;
    HidCaps caps;
    std::unique_ptr<TesterModel> model;
    // Replaces the model when set: the input reports to answer one output report with.
    std::function<QList<QByteArray>(const QByteArray &)> responder;
    HidOpenError openError = HidOpenError::None;
    // Replaces the lock file the backend gives it in its lock folder.
    std::optional<HidLockName> lockFile;
    bool pluggedIn = false;

    QList<QByteArray> written;
    std::deque<QByteArray> pending;
    int opens = 0;

    static std::shared_ptr<FakeHidDevice> tester(const QString &path,
                                                 const TesterModel::Settings &settings = {});
    static std::shared_ptr<FakeHidDevice> other(const QString &path, quint16 vendorId = 0x046d,
                                                quint16 productId = 0xc077);

    // Output reports as (byte 0, byte 1, byte 2) triples, for request logs.
    QList<QList<int>> requests() const;
};

class FakeHidBackend : public HidBackend
{
    Q_OBJECT
public:
    using HidBackend::HidBackend;

    // Plugging and unplugging announce the change as the real backends do.
    void plug(const std::shared_ptr<FakeHidDevice> &device, bool announce = true);
    void unplug(const QString &path, bool announce = true);

    QList<HidDeviceInfo> devices() override;
    std::unique_ptr<HidConnection> open(const QString &path, HidOpenError *error) override;
    // A file per device path in the lock folder: a folder of this backend's own, so
    // test programs running side by side never meet. Two backends that stand for two
    // programs on one bus share a folder with setLockDirectory().
    HidLockName lockName(const QString &path) const override;
    QString lockDirectory() const { return m_lockDirectory; }
    void setLockDirectory(const QString &directory) { m_lockDirectory = directory; }

private:
    QList<std::shared_ptr<FakeHidDevice>> m_devices;
    QTemporaryDir m_locks;
    QString m_lockDirectory = m_locks.path();
    quint64 m_plugIns = 0;
};
