/*
 * Serves the bus on a loopback TCP port and publishes that port as text in the device file. The
 * server starts first, because port 0 lets the system choose and the number is known only
 * afterwards. A failure in a later step of listen() closes the server again and removes the
 * temporary file.
 */
#include "sim/BusListener.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <windows.h>

struct BusListener::Platform
{
    QTcpServer server;
};

BusListener::BusListener(QObject *parent)
    : QObject(parent), m_platform(std::make_unique<Platform>())
{
    connect(&m_platform->server, &QTcpServer::newConnection, this, &BusListener::newConnection);
}

BusListener::~BusListener() = default;

bool BusListener::listen(const QString &temporaryPath, const QString &path, QString *errorMessage)
{
    // Loopback only: the bus is for the programs of this machine.
    if (!m_platform->server.listen(QHostAddress::LocalHost, 0)) {
        *errorMessage = QStringLiteral("cannot listen on the loopback: %1")
                            .arg(m_platform->server.errorString());
        return false;
    }
    // Port 49731 would be stored as its five digits and a newline. The write is buffered, so a
    // full disk may show only at the flush.
    QFile entry(temporaryPath);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        entry.write(QByteArray::number(m_platform->server.serverPort()) + '\n') < 0 ||
        !entry.flush()) {
        *errorMessage =
            QStringLiteral("cannot write %1: %2").arg(temporaryPath, entry.errorString());
        entry.close();
        QFile::remove(temporaryPath);
        m_platform->server.close();
        return false;
    }
    // Windows does not rename a file that QFile still holds open.
    entry.close();
    if (!::MoveFileExW(QDir::toNativeSeparators(temporaryPath).toStdWString().c_str(),
                       QDir::toNativeSeparators(path).toStdWString().c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
        *errorMessage = QStringLiteral("cannot rename %1 to %2: %3")
                            .arg(temporaryPath, path, qt_error_string(int(::GetLastError())));
        QFile::remove(temporaryPath);
        m_platform->server.close();
        return false;
    }
    return true;
}

void BusListener::close()
{
    m_platform->server.close();
}

QIODevice *BusListener::nextPendingConnection()
{
    QTcpSocket *socket = m_platform->server.nextPendingConnection();
    if (socket) {
        // A QTcpServer owns its sockets and would delete them with itself; this ties them to the
        // listener instead.
        socket->setParent(this);
        // Turns off Nagle's algorithm, so small frames are not held back to be sent together.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { emit disconnected(socket); });
    }
    return socket;
}

void BusListener::abort(QIODevice *connection)
{
    static_cast<QTcpSocket *>(connection)->abort();
}
