#include "sim/SimDeviceServer.h"

#include "sim/TesterModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdio>

SimDeviceServer::SimDeviceServer(const SimBus::Hello &hello, TesterModel *model, QObject *parent)
    : QObject(parent), m_hello(hello), m_model(model)
{
    connect(&m_server, &BusListener::disconnected, this, [this](QIODevice *socket) {
        m_decoders.remove(socket);
        socket->deleteLater();
    });
    connect(&m_server, &BusListener::newConnection, this, &SimDeviceServer::acceptConnections);
}

SimDeviceServer::~SimDeviceServer()
{
    unplug();
    // The sockets are the server's children and report their disconnection while it destroys
    // them, after m_decoders is gone: stop listening to them first.
    m_server.disconnect(this);
}

bool SimDeviceServer::plugIn(const QString &busDirectory, QString *errorMessage)
{
    const QDir directory(busDirectory);
    if (!QDir().mkpath(directory.absolutePath())) {
        *errorMessage = QStringLiteral("cannot create %1").arg(directory.absolutePath());
        return false;
    }
    // Each plug-in of a process takes a name of its own, so one process can plug in several
    // devices at once, and one plugged in again comes under a new name, as a restarted
    // kvl-tester-sim does.
    static std::atomic<int> plugIns = 0;
    QString name = QStringLiteral("kvl-%1").arg(QCoreApplication::applicationPid());
    if (const int earlier = plugIns++; earlier > 0)
        name += QStringLiteral("-%1").arg(earlier);
    if (!m_socketName.isEmpty())
        name = m_socketName;
    const QString temporaryPath = directory.absoluteFilePath(QLatin1Char('.') + name + ".tmp");
    const QString finalPath = directory.absoluteFilePath(name);

    if (!m_server.listen(temporaryPath, finalPath, errorMessage))
        return false;
    m_socketPath = finalPath;
    return true;
}

void SimDeviceServer::unplug()
{
    if (!m_socketPath.isEmpty())
        QFile::remove(m_socketPath);
    m_socketPath.clear();
    m_server.close();
}

void SimDeviceServer::acceptConnections()
{
    while (QIODevice *socket = m_server.nextPendingConnection()) {
        m_decoders.insert(socket, {});
        connect(socket, &QIODevice::readyRead, this, [this, socket] { receive(socket); });
        socket->write(SimBus::encodeHello(m_hello));
    }
}

void SimDeviceServer::receive(QIODevice *socket)
{
    auto decoder = m_decoders.find(socket);
    if (decoder == m_decoders.end())
        return;
    decoder->append(socket->readAll());
    while (const std::optional<QByteArray> frame = decoder->takeFrame()) {
        if (!m_model)
            continue;
        if (m_stalled) {
            // Still seen in the report log, so a test knows the tester is stuck.
            if (m_model->reportObserver)
                m_model->reportObserver(*frame);
            continue;
        }
        if (frame->size() != m_hello.outputLength) {
            std::fprintf(stderr, "frame of %lld bytes ignored: output reports are %d bytes\n",
                         static_cast<long long>(frame->size()), int(m_hello.outputLength));
            continue;
        }
        // Replies go back only on the connection the request came in on.
        QByteArray replies;
        for (const QByteArray &reply : m_model->handleOutputReport(*frame))
            replies += SimBus::encodeFrame(reply);
        if (m_holdBackCode && frame->size() > 1 &&
            quint8(frame->at(0)) == TesterWire::RequestReport &&
            quint8(frame->at(1)) == *m_holdBackCode) {
            m_holdBackCode.reset();
            std::fprintf(stderr, "reply to request %d held back %s\n", int(quint8(frame->at(1))),
                         m_holdBackMs < 0 ? "for good"
                                          : qPrintable(QStringLiteral("%1 ms").arg(m_holdBackMs)));
            if (m_holdBackMs >= 0 && !replies.isEmpty())
                QTimer::singleShot(m_holdBackMs, Qt::PreciseTimer, socket,
                                   [socket = QPointer<QIODevice>(socket), replies] {
                                       if (socket)
                                           socket->write(replies);
                                   });
        } else if (m_replyDelayMs > 0 && !replies.isEmpty()) {
            // Timers of one interval fire in the order they were started: replies stay in order.
            QTimer::singleShot(m_replyDelayMs, Qt::PreciseTimer, socket,
                               [socket = QPointer<QIODevice>(socket), replies] {
                                   if (socket)
                                       socket->write(replies);
                               });
        } else if (!replies.isEmpty()) {
            socket->write(replies);
        }
        if (m_answersLeft > 0 && --m_answersLeft == 0)
            m_stalled = true;
        if (m_reportsLeft > 0 && --m_reportsLeft == 0) {
            unplugNow();
            return;
        }
    }
}

void SimDeviceServer::unplugNow()
{
    unplug();
    // The last replies still go out; then every connection closes, as a cable pulled out.
    const QList<QIODevice *> sockets = m_decoders.keys();
    m_decoders.clear();
    for (QIODevice *socket : sockets) {
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(1000)) {
        }
        BusListener::abort(socket);
    }
    emit unpluggedItself();
}
