/*
 * Listens with a QLocalServer whose socket file is bound before it gets its final name, so a
 * client that finds `path` can already connect. The server's newConnection is passed on as the
 * listener's own signal; the owner then drains nextPendingConnection(), and each socket handed out
 * there reports its end through disconnected().
 */
#include "sim/BusListener.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdio>
#include <cstring>

struct BusListener::Platform
{
    QLocalServer server;
};

BusListener::BusListener(QObject *parent)
    : QObject(parent), m_platform(std::make_unique<Platform>())
{
    connect(&m_platform->server, &QLocalServer::newConnection, this, &BusListener::newConnection);
}

BusListener::~BusListener() = default;

bool BusListener::listen(const QString &temporaryPath, const QString &path, QString *errorMessage)
{
    QFile::remove(temporaryPath); // left behind by an earlier run that was killed
    if (!m_platform->server.listen(temporaryPath)) {
        *errorMessage = QStringLiteral("cannot listen on %1: %2")
                            .arg(temporaryPath, m_platform->server.errorString());
        return false;
    }
    // Only the directory entry moves: the bound socket goes on accepting under the new name, and a
    // file already at `path` is replaced.
    if (std::rename(QFile::encodeName(temporaryPath).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        *errorMessage = QStringLiteral("cannot rename %1 to %2: %3")
                            .arg(temporaryPath, path, QString::fromLocal8Bit(strerror(errno)));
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
    QLocalSocket *socket = m_platform->server.nextPendingConnection();
    if (socket) {
        // The listener's own, so that it ends them only after its connections are gone.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, this,
                [this, socket] { emit disconnected(socket); });
    }
    return socket;
}

void BusListener::abort(QIODevice *connection)
{
    // The cast is unchecked, so `connection` must come from nextPendingConnection(). Bytes not yet
    // written are dropped.
    static_cast<QLocalSocket *>(connection)->abort();
}
