#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// One HID device in the running kernel, made through /dev/uhid: the kernel's hidraw driver, udev
// and the utility's hidapi backend see it as they would see a plugged-in USB device.
class UhidDevice : public QObject
{
    Q_OBJECT
public:
    struct Identity
    {
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString productName;
        QByteArray reportDescriptor;
        // Without report IDs the kernel hands over input reports without byte 0.
        bool numbered = true;
    };

    // The largest report the kernel passes through /dev/uhid, in either direction.
    static constexpr int MaxTransferBytes = 4096;

    // Answers one output report (byte 0 first, as the utility wrote it) with input reports
    // (byte 0 is the report ID; it is left out when the device is not numbered).
    using Responder = std::function<QList<QByteArray>(const QByteArray &report)>;

    explicit UhidDevice(QObject *parent = nullptr);
    ~UhidDevice() override;
    Q_DISABLE_COPY_MOVE(UhidDevice)

    // Creates the device; false with a message that says what to do when /dev/uhid is missing
    // or may not be opened.
    bool plugIn(const Identity &identity, Responder responder, QString *errorMessage);
    // Destroys the device: the kernel sees it unplugged.
    void unplug();
    // Sends input reports as the responder's answers go (byte 0 is the report ID), for an answer
    // given later than the report it answers.
    void sendReplies(const QList<QByteArray> &replies);

private:
    void receiveEvents();
    bool sendInput(const QByteArray &data);
    bool sendEvent(const void *event, size_t size);

    int m_fd = -1;
    bool m_numbered = true;
    Responder m_responder;
    QSocketNotifier *m_notifier = nullptr;
};
