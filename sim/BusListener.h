#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QIODevice;

// The device's end of the simulator bus (see simbus/BusSocket.h): a Unix-domain socket file on
// Linux (BusListener_unix.cpp), a file naming a loopback TCP port on Windows
// (BusListener_win.cpp).
class BusListener : public QObject
{
    Q_OBJECT
public:
    explicit BusListener(QObject *parent = nullptr);
    ~BusListener() override;

    // Listens, and makes the device file `path` appear whole at once: it is made under
    // `temporaryPath` first and renamed into place.
    bool listen(const QString &temporaryPath, const QString &path, QString *errorMessage);
    // Stops listening; connections already made stay. The device file is the caller's to
    // remove.
    void close();
    // The next connection made, or nullptr; a child of the listener.
    QIODevice *nextPendingConnection();
    // Cuts a connection off at once, as a cable pulled out.
    static void abort(QIODevice *connection);

signals:
    void newConnection();
    // The utility closed `connection`, or it broke.
    void disconnected(QIODevice *connection);

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
};
