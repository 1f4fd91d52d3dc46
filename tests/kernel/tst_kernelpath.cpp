// The utility on the road a real tester takes: hidapi over the kernel's hidraw driver, the report
// descriptor in sysfs, udev and device-node permissions. The tester is kvl-tester-sim --uhid, a
// HID device in the kernel. Runs as root inside the test VM (run-vm.sh), never on the host.
#include "fleet/Manifest.h"
#include "hid/HidapiBackend.h"
#include "hid/Hidraw.h"
#include "sim/TesterDescriptor.h"
#include "simbus/SimBusBackend.h"
#include "tester/ReportProtocol.h"
#include "tester/TesterSession.h"
#include "tests/kernel/UdevDaemon.h"
#include "tests/kernel/UhidTester.h"
#include "tests/support/FormView.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/SimTesters.h"
#include "ui/Main.h"
#include "ui/PcFilesPanel.h"
#include "ui/StoredFilesPanel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kNotConnected = QStringLiteral(" KVL Not Connected");
const QString kConnected = QStringLiteral(" KVL Connected");
// The window's reads take a few exchanges; the VM may run without KVM.
constexpr int kConnectMs = 20000;
// Without udevd the backend looks again every 2 s.
constexpr int kRescanMs = 8000;

const QString kFailureText = QStringLiteral(
    "Could not allocate enough memory.  Close all other programs currently\nrunning on your PC "
    "and restart this application.\nThis application will close when the Ok button is pressed");

std::atomic<int> signalsTaken{0};

void countSignal(int)
{
    signalsTaken.fetch_add(1, std::memory_order_relaxed);
}

// SIGUSR1 to the thread that made it, every `intervalMs` while it lives, as a timer or a child
// process would send: each one cuts short a wait of that thread in poll() or read().
class SignalRain
{
public:
    explicit SignalRain(int intervalMs) : m_target(pthread_self())
    {
        struct sigaction action = {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART; poll() would not be restarted anyway
        ::sigaction(SIGUSR1, &action, &m_previous);
        m_thread = std::thread([this, intervalMs] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
                if (m_stop)
                    break;
                pthread_kill(m_target, SIGUSR1);
            }
        });
    }
    ~SignalRain()
    {
        m_stop = true;
        m_thread.join();
        ::sigaction(SIGUSR1, &m_previous, nullptr);
    }
    SignalRain(const SignalRain &) = delete;
    SignalRain &operator=(const SignalRain &) = delete;

private:
    pthread_t m_target;
    struct sigaction m_previous = {};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The hidapi backend with no hotplug notice at all: only what the backend itself notices about
// its devices makes the window look again.
class NoticeFreeBackend : public HidapiBackend
{
public:
    NoticeFreeBackend() : HidapiBackend(Watch::Poll, 24 * 3600 * 1000) {}
};

// The window on a backend, its boxes answered and recorded.
struct Window
{
    RecordingPrompts prompts;
    std::unique_ptr<TMainForm> form;

    explicit Window(HidBackend *backend)
    {
        form = std::make_unique<TMainForm>(backend, &prompts, QStringList());
        form->FormCreate(form.get());
        form->show();
    }
    template <typename T> T *widget(const char *name) const
    {
        return form->findChild<T *>(QLatin1String(name));
    }
    QString label(const char *name) const { return widget<QLabel>(name)->text(); }
    QStringList viewerLines() const
    {
        return widget<QPlainTextEdit>("DataViewer")->toPlainText().split(QLatin1Char('\n'));
    }
    QString viewerLine(int index) const { return viewerLines().value(index); }
    // Checks a file-kind radio button, which reads that file into the viewer.
    void choose(const char *radioButton) { widget<QRadioButton>(radioButton)->setChecked(true); }
};

QList<QByteArray> readReportLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> reports;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            reports << QByteArray::fromHex(line);
    }
    return reports;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The half of the permission test that runs as an unprivileged user: the window finds the tester
// but may not open it. Prints what is wrong and returns non-zero on a fault.
int runUnprivilegedWindow()
{
    HidapiBackend backend;
    Window window(&backend);
    QTest::qWait(3000); // past the backend's next rescan, which must not warn again
    QStringList faults;
    if (window.prompts.boxes.size() != 1)
        faults << QStringLiteral("expected one box, got: ") +
                      window.prompts.texts().join(QStringLiteral(" | "));
    else if (!window.prompts.boxes.constFirst().text.contains(
                 QStringLiteral("70-kvl-utility.rules")))
        faults << QStringLiteral("the box does not name the udev rule: ") +
                      window.prompts.boxes.constFirst().text;
    if (panelText(window.form.get(), 0) != kNotConnected)
        faults << QStringLiteral("panel 0 reads \"%1\"").arg(panelText(window.form.get(), 0));
    if (window.form->session().isHeld() || window.form->terminateRequested())
        faults << QStringLiteral("the window took the failure path");
    for (const QString &fault : faults)
        std::fprintf(stderr, "FAULT: %s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}

// The other half of the lock test: a link, as another user, holds the tester until its
// standard input closes (at most a minute). Prints "held" once it holds it.
int runHoldingLink()
{
    HidapiBackend backend;
    TesterSession session(&backend);
    const HoldResult outcome = session.hold();
    if (outcome != HoldResult::Held) {
        std::fprintf(stderr, "FAULT: not held, outcome %d\n", int(outcome));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ::poll(&input, 1, 60000);
    return 0;
}

// One run of a program in the lock test: as root or, with `uid`, as that user, in an
// environment of its own.
struct Program
{
    QProcess process;

    Program(const QString &program, const QStringList &arguments, uid_t uid,
            const QProcessEnvironment &environment)
    {
        QStringList command{program};
        command += arguments;
        if (uid != 0) {
            command = QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                  QStringLiteral("--regid=%1").arg(uid),
                                  QStringLiteral("--clear-groups")} +
                      command;
            command.prepend(QStringLiteral("setpriv"));
        }
        process.setProcessEnvironment(environment);
        process.start(command.takeFirst(), command);
    }
    // The exit status, -1 when it did not end in time or crashed.
    int finish(QByteArray *output = nullptr)
    {
        const bool ended = process.waitForFinished(60000);
        if (output)
            *output = process.readAllStandardOutput() + process.readAllStandardError();
        return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

} // namespace

class TestKernelPath : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutUhidTheSimulatorSaysWhy_data();
    void withoutUhidTheSimulatorSaysWhy();
    void enumerationAndReportLengths_data();
    void enumerationAndReportLengths();
    void arrivalSendsWhatTheBusSends();
    void readsAndSendsFiles();
    void unplugResetsAndReplugConnects();
    void udevMonitorSeesArrivalAndRemoval();
    void unprivilegedUserIsWarnedOnce();
    void packagedRuleTagsOnlyTheTester();
    void quickReplugWhileHeldMovesToNewTester();
    void oneLockWhateverUserAndEnvironment();
    void passingTroubleKeepsTheTester_data();
    void passingTroubleKeepsTheTester();
    void watchOnceHandlesTwoTestersAtOnce();

private:
    QTemporaryDir m_dir;
    QStringList m_covered; // what initTestCase laid over, to take off again
};

void TestKernelPath::initTestCase()
{
    if (qgetenv("KVL_KERNEL_VM") != "1")
        QSKIP("runs inside the test VM: tests/kernel/run-vm.sh");
    QVERIFY2(QFile::exists(QStringLiteral("/dev/uhid")), "the VM has no /dev/uhid");
    QVERIFY(m_dir.isValid());
    QVERIFY2(!QFile::exists(QStringLiteral("/run/udev/control")), "udevd must not run yet");

    // The VM shares the host's root, where the kvlctl package may be installed:
    // its udev rule, and the group kvl with a GID of its own. Every case starts
    // without either, whatever the host holds: each folder that holds the rule
    // and the group file are laid over with copies that lack them.
    QStringList covered;
    for (const QString &folder :
         {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
          QStringLiteral("/lib/udev/rules.d"), QStringLiteral("/usr/local/lib/udev/rules.d")}) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || covered.contains(real) ||
            !QFileInfo::exists(real + QStringLiteral("/70-kvl-utility.rules")))
            continue;
        const QString copy = m_dir.filePath(QStringLiteral("rules-%1").arg(covered.size()));
        QVERIFY(QDir().mkpath(copy));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                                   {QStringLiteral("-a"), real + QStringLiteral("/."), copy}),
                 0);
        QVERIFY(QFile::remove(copy + QStringLiteral("/70-kvl-utility.rules")));
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), copy, real}),
                 0);
        covered << real;
    }
    QFile hostGroups(QStringLiteral("/etc/group"));
    QVERIFY(hostGroups.open(QIODevice::ReadOnly));
    QByteArray groups;
    for (const QByteArray &line : hostGroups.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith("kvl:"))
            groups += line + '\n';
    }
    const QString groupFile = m_dir.filePath(QStringLiteral("group-without-kvl"));
    QVERIFY(writeFile(groupFile, groups));
    QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                               {QStringLiteral("--bind"), groupFile, QStringLiteral("/etc/group")}),
             0);
    m_covered = covered << QStringLiteral("/etc/group");
}

void TestKernelPath::cleanupTestCase()
{
    for (const QString &path : std::as_const(m_covered))
        QProcess::execute(QStringLiteral("umount"), {path});
}

void TestKernelPath::withoutUhidTheSimulatorSaysWhy_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    const QString sim = QStringLiteral(KVL_TESTER_SIM_PATH);
    // An empty /dev in a mount namespace of its own: as on a kernel without the module loaded.
    QTest::newRow("no /dev/uhid")
        << QStringLiteral("unshare")
        << QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("mount -t tmpfs none /dev && exec \"$0\" --uhid"), sim}
        << QStringList{QStringLiteral("/dev/uhid is missing"),
                       QStringLiteral("sudo modprobe uhid")};
    QTest::newRow("not root") << QStringLiteral("setpriv")
                              << QStringList{QStringLiteral("--reuid=65534"),
                                             QStringLiteral("--regid=65534"),
                                             QStringLiteral("--clear-groups"), sim,
                                             QStringLiteral("--uhid")}
                              << QStringList{QStringLiteral("No permission to open /dev/uhid"),
                                             QStringLiteral("as root")};
}

void TestKernelPath::withoutUhidTheSimulatorSaysWhy()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    const QStringList before = UhidTester::hidrawNodes();
    QProcess sim;
    sim.start(program, arguments);
    QVERIFY(sim.waitForFinished(10000));
    const QString said = QString::fromLocal8Bit(sim.readAllStandardError());
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY2(sim.exitCode() != 0, qPrintable(said));
    for (const QString &text : expected)
        QVERIFY2(said.contains(text), qPrintable(said));
    QCOMPARE(UhidTester::hidrawNodes(), before);
}

void TestKernelPath::enumerationAndReportLengths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("inputLength");
    QTest::addColumn<int>("outputLength");
    QTest::addColumn<bool>("numbered");
    // The longest reports /dev/uhid carries, and short ones of unequal lengths.
    QTest::newRow("numbered, longest") << QStringList() << 4096 << 4096 << true;
    QTest::newRow("numbered, short")
        << QStringList{QStringLiteral("--input-length=64"), QStringLiteral("--output-length=33")}
        << 64 << 33 << true;
    QTest::newRow("unnumbered, longest")
        << QStringList{QStringLiteral("--unnumbered")} << 4096 << 4096 << false;
    QTest::newRow("unnumbered, short")
        << QStringList{QStringLiteral("--unnumbered"), QStringLiteral("--input-length=33"),
                       QStringLiteral("--output-length=65")}
        << 33 << 65 << false;
}

void TestKernelPath::enumerationAndReportLengths()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, inputLength);
    QFETCH(int, outputLength);
    QFETCH(bool, numbered);

    UhidTester tester;
    QVERIFY2(tester.start(arguments + QStringList{QStringLiteral("--slots=9")}),
             qPrintable(tester.error()));
    NoticeFreeBackend backend;
    const QList<HidDeviceInfo> devices = backend.devices();
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const HidDeviceInfo &d) {
        return d.path == tester.node();
    });
    QVERIFY2(found != devices.end(), qPrintable(tester.node()));
    QCOMPARE(found->vendorId, quint16(0x0894));
    QCOMPARE(found->productId, quint16(0x8000));
    QCOMPARE(found->productName, QStringLiteral("KVL Moisture Tester"));

    // The kernel exports the simulator's descriptor unchanged, and the lengths come from it.
    QCOMPARE(Hidraw::readReportDescriptor(tester.node()),
             TesterDescriptor::tester(quint16(inputLength), quint16(outputLength), numbered));
    HidOpenError error = HidOpenError::Other;
    const std::unique_ptr<HidConnection> connection = backend.open(tester.node(), &error);
    QVERIFY(connection);
    QCOMPARE(error, HidOpenError::None);
    QCOMPARE(int(connection->caps().inputLength), inputLength);
    QCOMPARE(int(connection->caps().outputLength), outputLength);

    // One exchange through hidraw: without report IDs byte 0 reads 0, the rest is in place.
    QVERIFY(connection->write(
        ReportProtocol::requestReport(outputLength, ReportProtocol::ProductSlotCount, 0)));
    QByteArray reply;
    QCOMPARE(connection->read(reply, 5000), HidReadResult::Ok);
    QCOMPARE(reply.size(), inputLength);
    QCOMPARE(int(quint8(reply.at(0))), numbered ? 1 : 0);
    QCOMPARE(ReportProtocol::slotCount(reply, ReportProtocol::SlotCountByte::Unsigned), qint16(9));
}

void TestKernelPath::arrivalSendsWhatTheBusSends()
{
    const QStringList lengths{QStringLiteral("--input-length=4096"),
                              QStringLiteral("--output-length=4096")};
    const QString busLog = m_dir.filePath(QStringLiteral("bus.log"));
    const QString kernelLog = m_dir.filePath(QStringLiteral("kernel.log"));

    // The tester on the simulator bus first, to learn what the window sends there.
    QString busSerial, busModel, busSlots;
    {
        QTemporaryDir bus;
        QVERIFY(bus.isValid());
        SimBusBackend backend(bus.path());
        Window window(&backend);
        QProcess sim;
        sim.start(QStringLiteral(KVL_TESTER_SIM_PATH),
                  lengths + QStringList{QStringLiteral("--log-reports"), busLog, bus.path()});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);
        busSerial = window.label("SerialNumberLabel");
        busModel = window.label("ModelNumberLabel");
        busSlots = panelText(window.form.get(), 2);
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
    }

    // The same tester in the kernel, plugged in while the window runs: without udevd the
    // backend's rescan finds it.
    HidapiBackend backend;
    Window window(&backend);
    QCOMPARE(panelText(window.form.get(), 0), kNotConnected);
    UhidTester tester;
    QVERIFY2(tester.start(lengths + QStringList{QStringLiteral("--log-reports"), kernelLog}),
             qPrintable(tester.error()));
    QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);
    QCOMPARE(panelText(window.form.get(), 0), kConnected);
    QCOMPARE(window.label("SerialNumberLabel"), QStringLiteral("KV-204871"));
    QCOMPARE(window.label("ModelNumberLabel"), QStringLiteral("KVL-3"));
    QCOMPARE(panelText(window.form.get(), 2), QStringLiteral(" 4 of 10 Product files stored."));
    QCOMPARE(window.label("SerialNumberLabel"), busSerial);
    QCOMPARE(window.label("ModelNumberLabel"), busModel);
    QCOMPARE(panelText(window.form.get(), 2), busSlots);
    QVERIFY(window.prompts.boxes.isEmpty());

    // The listing: request 21, request 18 for each of the 10 slots, then the key file (7).
    const QList<QByteArray> received = readReportLog(kernelLog);
    QList<QPair<int, int>> requests; // request code, argument
    for (const QByteArray &report : received) {
        QCOMPARE(report.size(), 4096);
        QCOMPARE(int(report.at(0)), int(ReportProtocol::RequestReport));
        requests << qMakePair(int(quint8(report.at(1))), int(quint8(report.at(2))));
    }
    QList<QPair<int, int>> expected{{21, 0}};
    for (int slot = 0; slot < 10; ++slot)
        expected << qMakePair(18, slot);
    expected << qMakePair(7, 0);
    QCOMPARE(requests, expected);
    QCOMPARE(received, readReportLog(busLog));
}

void TestKernelPath::readsAndSendsFiles()
{
    UhidTester tester;
    QVERIFY2(tester.start(), qPrintable(tester.error()));
    HidapiBackend backend;
    Window window(&backend);
    QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);

    // A product file comes as input report 2, every other file as report 1.
    window.form->storedFiles().ReadButtonClick(nullptr);
    QCOMPARE(window.viewerLine(0), QStringLiteral("P"));
    QCOMPARE(window.viewerLine(2), QStringLiteral("Wheat 14"));
    window.choose("LanguageRadioButton");
    QCOMPARE(window.viewerLine(0), QStringLiteral("L"));
    QCOMPARE(window.viewerLine(1), QStringLiteral("English UK"));

    // A PC file goes out through hidraw and comes back from the tester on the next read.
    const QString path = m_dir.filePath(QStringLiteral("language.txt"));
    QVERIFY(writeFile(path, "L\r\nKernel Road\r\nMoisture\r\n"));
    window.prompts.openFileName = path;
    window.form->pcFiles().OpenClick(nullptr);
    QCOMPARE(window.viewerLine(1), QStringLiteral("Kernel Road"));
    window.form->pcFiles().SendFileButtonClick(nullptr);
    window.choose("CalibrationRadioButton");
    QCOMPARE(window.viewerLine(0), QStringLiteral("C"));
    window.choose("LanguageRadioButton");
    QCOMPARE(window.viewerLine(1), QStringLiteral("Kernel Road"));
    QCOMPARE(window.prompts.boxes.size(), 1); // the question before sending
}

void TestKernelPath::unplugResetsAndReplugConnects()
{
    UhidTester tester;
    QVERIFY2(tester.start(), qPrintable(tester.error()));
    HidapiBackend backend;
    Window window(&backend);
    QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);
    window.choose("LanguageRadioButton");
    QCOMPARE(window.viewerLine(1), QStringLiteral("English UK"));

    QVERIFY(tester.stop());
    QTRY_VERIFY_WITH_TIMEOUT(!window.form->session().isHeld(), kRescanMs);
    QCOMPARE(panelText(window.form.get(), 0), kNotConnected);
    QVERIFY(window.label("SerialNumberLabel").isEmpty());
    QVERIFY(window.label("ModelNumberLabel").isEmpty());
    QVERIFY(panelText(window.form.get(), 2).isEmpty());
    QCOMPARE(window.viewerLines(), QStringList{QString()});

    UhidTester again;
    QVERIFY2(again.start(), qPrintable(again.error()));
    QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);
    QCOMPARE(window.label("SerialNumberLabel"), QStringLiteral("KV-204871"));
    QCOMPARE(panelText(window.form.get(), 2), QStringLiteral(" 4 of 10 Product files stored."));
    QVERIFY(window.prompts.boxes.isEmpty());
}

void TestKernelPath::udevMonitorSeesArrivalAndRemoval()
{
    UdevDaemon udevd;
    QVERIFY2(udevd.start(), qPrintable(udevd.error()));
    // Made while udevd runs, the backend listens to it and does not rescan on a timer.
    HidapiBackend backend;
    QSignalSpy changed(&backend, &HidBackend::changed);
    Window window(&backend);

    UhidTester tester;
    QVERIFY2(tester.start(), qPrintable(tester.error()));
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 1500);
    qInfo("udev reported the arrival %lld ms after the node appeared", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);

    changed.clear();
    clock.restart();
    QVERIFY(tester.stop());
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 1500);
    qInfo("udev reported the removal %lld ms after the simulator ended", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(!window.form->session().isHeld(), 5000);
    QCOMPARE(panelText(window.form.get(), 0), kNotConnected);
}

void TestKernelPath::unprivilegedUserIsWarnedOnce()
{
    UhidTester tester;
    QVERIFY2(tester.start(), qPrintable(tester.error()));
    QVERIFY(::chmod(QFile::encodeName(tester.node()).constData(), 0600) == 0);

    QProcess window;
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                  QStringLiteral("--unprivileged-window")});
    QVERIFY(window.waitForFinished(60000));
    const QByteArray output = window.readAll();
    QVERIFY2(window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0,
             output.constData());
}

void TestKernelPath::packagedRuleTagsOnlyTheTester()
{
    // The group the package makes, kvl, in a copy of the read-only host's group file laid over
    // it for this test; udevd reads it when it applies GROUP="kvl".
    const gid_t kvlGroup = 4242;
    const uid_t other = 65534;
    QFile hostGroups(QStringLiteral("/etc/group"));
    QVERIFY(hostGroups.open(QIODevice::ReadOnly));
    const QString groups = m_dir.filePath(QStringLiteral("group"));
    QVERIFY(writeFile(groups, hostGroups.readAll() + "kvl:x:4242:\n"));
    QVERIFY(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), groups,
                                                        QStringLiteral("/etc/group")}) == 0);
    const auto unbind = qScopeGuard(
        [] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("/etc/group")}); });

    UdevDaemon udevd;
    QVERIFY2(udevd.start(), qPrintable(udevd.error()));
    UhidTester tester;
    QVERIFY2(tester.start(), qPrintable(tester.error()));
    UhidTester mouse;
    QVERIFY2(mouse.start({QStringLiteral("--other-device")}), qPrintable(mouse.error()));
    QVERIFY2(udevd.udevadm({QStringLiteral("settle"), QStringLiteral("--timeout=30")}),
             qPrintable(udevd.error()));

    const auto tags = [&udevd](const QString &node) {
        QString properties;
        if (!udevd.udevadm({QStringLiteral("info"), QStringLiteral("--query=property"), node},
                           &properties))
            return QStringLiteral("udevadm failed: ") + udevd.error();
        for (const QString &line : properties.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("CURRENT_TAGS=")))
                return line;
        }
        return QStringLiteral("no tags: ") + properties;
    };
    // Group and mode of a node, as "gid mode".
    const auto owner = [](const QString &node) {
        struct stat info;
        if (::stat(QFile::encodeName(node).constData(), &info) != 0)
            return QStringLiteral("no node");
        return QStringLiteral("%1 %2")
            .arg(info.st_gid)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    };
    // Debian's own rules leave both alone, so what follows is the packaged rule's doing.
    QVERIFY2(!tags(tester.node()).contains(QLatin1String(":uaccess:")),
             qPrintable(tags(tester.node())));
    const QString mouseBefore = owner(mouse.node());
    QVERIFY2(!owner(tester.node()).startsWith(QStringLiteral("4242 ")),
             qPrintable(owner(tester.node())));

    QVERIFY(QDir().mkpath(QStringLiteral("/run/udev/rules.d")));
    QVERIFY(QFile::copy(QStringLiteral(KVL_UDEV_RULE_PATH),
                        QStringLiteral("/run/udev/rules.d/70-kvl-utility.rules")));
    const auto removeRule = qScopeGuard(
        [] { QFile::remove(QStringLiteral("/run/udev/rules.d/70-kvl-utility.rules")); });
    QVERIFY2(udevd.udevadm({QStringLiteral("control"), QStringLiteral("--reload")}) &&
                 udevd.udevadm({QStringLiteral("trigger"), QStringLiteral("--action=change"),
                                QStringLiteral("--subsystem-match=hidraw")}) &&
                 udevd.udevadm({QStringLiteral("settle"), QStringLiteral("--timeout=30")}),
             qPrintable(udevd.error()));
    QVERIFY2(tags(tester.node()).contains(QLatin1String(":uaccess:")),
             qPrintable(tags(tester.node())));
    QCOMPARE(owner(tester.node()), QStringLiteral("%1 0660").arg(kvlGroup));
    QVERIFY2(!tags(mouse.node()).contains(QLatin1String(":uaccess:")),
             qPrintable(tags(mouse.node())));
    QCOMPARE(owner(mouse.node()), mouseBefore);

    // A user in group kvl opens the tester, as over SSH or from cron; another user is refused,
    // told which node and why, and kvlctl devices exits 1.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KVL_HID_BUS"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const auto devices = [&](const QString &groupOption) {
        QProcess kvlctl;
        kvlctl.setProcessEnvironment(environment);
        kvlctl.setProcessChannelMode(QProcess::MergedChannels);
        kvlctl.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=%1").arg(other),
                      QStringLiteral("--regid=%1").arg(other), groupOption,
                      QStringLiteral(KVLCTL_PATH), QStringLiteral("devices")});
        if (!kvlctl.waitForFinished(60000))
            return qMakePair(-1, QByteArray("did not end"));
        return qMakePair(kvlctl.exitCode(), kvlctl.readAll());
    };
    const auto member = devices(QStringLiteral("--groups=%1").arg(kvlGroup));
    QVERIFY2(member.first == 0, member.second.constData());
    QVERIFY2(member.second.contains(tester.node().toUtf8()), member.second.constData());
    QVERIFY2(!member.second.contains("permission denied"), member.second.constData());
    const auto stranger = devices(QStringLiteral("--clear-groups"));
    QVERIFY2(stranger.first == 1, stranger.second.constData());
    for (const QByteArray &words :
         {tester.node().toUtf8() + "  (permission denied)", QByteArray("Permission denied"),
          QByteArray("70-kvl-utility.rules"), QByteArray("group kvl")})
        QVERIFY2(stranger.second.contains(words), stranger.second.constData());
}

void TestKernelPath::quickReplugWhileHeldMovesToNewTester()
{
    const QString newLog = m_dir.filePath(QStringLiteral("replugged.log"));
    auto first = std::make_unique<UhidTester>();
    QVERIFY2(first->start(), qPrintable(first->error()));
    NoticeFreeBackend backend;
    Window window(&backend);
    QVERIFY(window.form->session().isHeld());
    QCOMPARE(panelText(window.form.get(), 2), QStringLiteral(" 4 of 10 Product files stored."));

    // Out and in again before anything tells the window: the kernel gives the new tester
    // another node, since the window still holds the old one open.
    const QString oldNode = first->node();
    QVERIFY(first->stop());
    first.reset();
    UhidTester second;
    QVERIFY2(second.start({QStringLiteral("--slots=7"), QStringLiteral("--log-reports"), newLog}),
             qPrintable(second.error()));
    QVERIFY(second.node() != oldNode);
    QVERIFY(window.form->session().isHeld());

    // The read fails on the dead node; that alone must bring the window to the new tester.
    window.choose("LanguageRadioButton");
    QTRY_COMPARE_WITH_TIMEOUT(panelText(window.form.get(), 2),
                              QStringLiteral(" 4 of 7 Product files stored."), kConnectMs);
    QVERIFY(window.form->session().isHeld());
    QCOMPARE(window.label("SerialNumberLabel"), QStringLiteral("KV-204871"));
    window.choose("LanguageRadioButton"); // the new listing chose the product files again
    QCOMPARE(window.viewerLine(1), QStringLiteral("English UK"));
    const QList<QByteArray> received = readReportLog(newLog);
    QVERIFY(!received.isEmpty());
    QCOMPARE(int(received.constLast().at(1)), int(ReportProtocol::ReadLanguage));
    QVERIFY2(window.prompts.boxes.isEmpty(), qPrintable(window.prompts.texts().join(" | ")));
}

void TestKernelPath::oneLockWhateverUserAndEnvironment()
{
    const QString log = m_dir.filePath(QStringLiteral("locked.log"));
    UhidTester tester;
    QVERIFY2(tester.start({QStringLiteral("--log-reports"), log}), qPrintable(tester.error()));
    // Another user may open the tester too, as the udev rule lets the logged-in user.
    QVERIFY(::chmod(QFile::encodeName(tester.node()).constData(), 0666) == 0);
    const uid_t other = 65534;

    // Private folders per program, as a desktop session, sudo and cron give them: the window's,
    // kvlctl's as root without XDG_RUNTIME_DIR, and the other user's.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir folders(scratch.path());
    const QList<QPair<QString, uid_t>> owners{{"window-runtime", 0},
                                              {"window-tmp", 0},
                                              {"root-tmp", 0},
                                              {"other-runtime", other},
                                              {"other-tmp", other}};
    for (const auto &[name, owner] : owners) {
        QVERIFY(folders.mkdir(name));
        QVERIFY(::chown(QFile::encodeName(folders.filePath(name)).constData(), owner, owner) == 0);
    }
    const auto environment = [&folders](const char *runtime, const char *tmp) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("KVL_HID_BUS"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (runtime)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                               folders.filePath(QLatin1String(runtime)));
        environment.insert(QStringLiteral("TMPDIR"), folders.filePath(QLatin1String(tmp)));
        return environment;
    };
    const QProcessEnvironment asRoot = environment(nullptr, "root-tmp");
    const QProcessEnvironment asOther = environment("other-runtime", "other-tmp");
    const auto kvlctl = [](const QStringList &arguments, uid_t uid,
                           const QProcessEnvironment &environment) {
        QByteArray output;
        Program program(QStringLiteral(KVLCTL_PATH), arguments, uid, environment);
        const int status = program.finish(&output);
        if (status != 0)
            qInfo("kvlctl %s: status %d: %s", qPrintable(arguments.join(QLatin1Char(' '))), status,
                  output.constData());
        return status;
    };
    const QStringList deleteSlot1{QStringLiteral("delete"), QStringLiteral("--slot"),
                                  QStringLiteral("1"), QStringLiteral("--yes")};

    // The window in a desktop session's environment.
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        qputenv("TMPDIR", tmpBefore);
    });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folders.filePath("window-runtime")));
    qputenv("TMPDIR", QFile::encodeName(folders.filePath("window-tmp")));
    {
        HidapiBackend backend;
        Window window(&backend);
        QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);
        const qsizetype windowReports = readReportLog(log).size();

        // While the window holds it, kvlctl as root (as under sudo or cron) and as another user
        // finds it in use and sends nothing.
        QCOMPARE(kvlctl({QStringLiteral("info")}, 0, asRoot), 4);
        QCOMPARE(kvlctl(deleteSlot1, other, asOther), 4);
        QCOMPARE(readReportLog(log).size(), windowReports);
    }
    // Let go: the other user's kvlctl may have it now.
    QCOMPARE(kvlctl({QStringLiteral("info")}, other, asOther), 0);

    // A link held by the other user keeps the window and kvlctl as root off.
    Program link(QCoreApplication::applicationFilePath(), {QStringLiteral("--holding-link")}, other,
                 asOther);
    QTRY_VERIFY_WITH_TIMEOUT(
        link.process.canReadLine() || link.process.state() == QProcess::NotRunning, kConnectMs);
    const QByteArray held = link.process.readLine();
    QVERIFY2(held == "held\n", link.process.readAllStandardError().constData());
    {
        HidapiBackend backend;
        Window window(&backend);
        QCOMPARE(window.prompts.texts(), QStringList{"The KVL is in use by another program."});
        QVERIFY(!window.form->session().isHeld());
        QCOMPARE(kvlctl(deleteSlot1, 0, asRoot), 4);
        const qsizetype reports = readReportLog(log).size();

        // The window takes it once the link lets go.
        link.process.closeWriteChannel();
        QCOMPARE(link.finish(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);
        QVERIFY(readReportLog(log).size() > reports);
    }
    // Nobody deleted anything, and no program left a lock file anywhere.
    for (const QByteArray &report : readReportLog(log))
        QVERIFY(quint8(report.at(1)) != ReportProtocol::DeleteProduct);
    QStringList left;
    QDirIterator files(scratch.path(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        left << files.next();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    QCOMPARE(QDir(QFile::decodeName(tmpBefore)).entryList({QStringLiteral("kvl-*.lock")}),
             QStringList());
}

void TestKernelPath::passingTroubleKeepsTheTester_data()
{
    QTest::addColumn<QString>("holdBack");
    QTest::addColumn<bool>("answered");
    // The language file comes 800 ms late, and signals cut the wait short meanwhile.
    QTest::newRow("signals during a read") << QStringLiteral("5:800") << true;
    // It never comes: the read ends at its deadline, however often signals cut the wait short.
    QTest::newRow("a reply held back past the timeout") << QStringLiteral("5") << false;
}

// Neither a signal nor one missing reply is an unplug: the window keeps the tester, or takes the
// failure path of a timeout, and the next program finds the tester as usable as before.
void TestKernelPath::passingTroubleKeepsTheTester()
{
    QFETCH(QString, holdBack);
    QFETCH(bool, answered);
    const QString log = m_dir.filePath(QStringLiteral("held-back.log"));
    UhidTester tester;
    QVERIFY2(tester.start({QStringLiteral("--hold-back-reply=") + holdBack,
                           QStringLiteral("--log-reports"), log}),
             qPrintable(tester.error()));
    {
        HidapiBackend backend;
        Window window(&backend);
        QTRY_VERIFY_WITH_TIMEOUT(window.form->session().isHeld(), kConnectMs);
        const int signalsBefore = signalsTaken;
        QElapsedTimer clock;
        {
            const SignalRain rain(100);
            clock.start();
            window.choose("LanguageRadioButton");
        }
        const qint64 tookMs = clock.elapsed();
        const QList<QByteArray> received = readReportLog(log);
        QVERIFY(!received.isEmpty());
        QCOMPARE(int(received.constLast().at(1)), int(ReportProtocol::ReadLanguage));
        const QString took =
            QStringLiteral("%1 ms, %2 signals").arg(tookMs).arg(signalsTaken - signalsBefore);

        if (answered) {
            QCOMPARE(window.viewerLine(1), QStringLiteral("English UK"));
            QVERIFY2(tookMs >= 750, qPrintable(took));
            // Past the backend's next rescan the tester is still held, and answers.
            QTest::qWait(3000);
            QVERIFY(window.form->session().isHeld());
            QCOMPARE(panelText(window.form.get(), 0), kConnected);
            QCOMPARE(window.label("SerialNumberLabel"), QStringLiteral("KV-204871"));
            window.choose("CalibrationRadioButton");
            QCOMPARE(window.viewerLine(0), QStringLiteral("C"));
            QVERIFY2(window.prompts.boxes.isEmpty(),
                     qPrintable(window.prompts.texts().join(QStringLiteral(" | "))));
            QVERIFY(!window.form->terminateRequested());
        } else {
            QCOMPARE(window.prompts.texts(), QStringList{kFailureText});
            QVERIFY(window.form->terminateRequested());
            // One deadline for the whole wait: the signals do not start it anew.
            QVERIFY2(tookMs >= TesterLink::ReplyTimeoutMs &&
                         tookMs < 2 * TesterLink::ReplyTimeoutMs,
                     qPrintable(took));
        }
        // The wait was cut short again and again.
        QVERIFY2(signalsTaken - signalsBefore >= 5, qPrintable(took));
    } // the window's program ends

    // The next program holds the tester and reads its key file.
    HidapiBackend backend;
    TesterSession session(&backend);
    QCOMPARE(session.hold(tester.node()), HoldResult::Held);
    const TesterLink::Identity identity = session.link().readIdentity();
    QCOMPARE(identity.error, TesterLink::Error::None);
    QCOMPARE(identity.serialNumber, QStringLiteral("KV-204871"));
    QCOMPARE(identity.model, QStringLiteral("KVL-3"));
}

void TestKernelPath::watchOnceHandlesTwoTestersAtOnce()
{
    // Both plugged in before kvlctl starts, each answering every report 100 ms late.
    const QString logA = m_dir.filePath(QStringLiteral("a.log"));
    const QString logB = m_dir.filePath(QStringLiteral("b.log"));
    UhidTester a, b;
    QVERIFY2(a.start({QStringLiteral("--serial"), QStringLiteral("KV-A"),
                      QStringLiteral("--reply-delay"), QStringLiteral("100"),
                      QStringLiteral("--log-reports"), logA}),
             qPrintable(a.error()));
    QVERIFY2(b.start({QStringLiteral("--serial"), QStringLiteral("KV-B"),
                      QStringLiteral("--slots=7"), QStringLiteral("--reply-delay"),
                      QStringLiteral("100"), QStringLiteral("--log-reports"), logB}),
             qPrintable(b.error()));
    const QString out = m_dir.filePath(QStringLiteral("watch"));
    const QString repo = m_dir.filePath(QStringLiteral("history"));

    QProcess watch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KVL_HID_BUS")); // hidapi, as with real testers
    watch.setProcessEnvironment(environment);
    watch.setStandardInputFile(QProcess::nullDevice());
    watch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watch.start(QStringLiteral(KVLCTL_PATH),
                {QStringLiteral("watch"), QStringLiteral("--once"), QStringLiteral("--backup-to"),
                 out, QStringLiteral("--history"), repo, QStringLiteral("--json")});
    QVERIFY(watch.waitForStarted(10000));
    // Handled one after another, the second tester would not be asked anything before the first
    // was let go.
    QByteArray said;
    bool bothAskedAtFirstRelease = false;
    const QDeadlineTimer deadline(120000);
    while (watch.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        watch.waitForReadyRead(50);
        const bool releasedBefore = said.contains(R"("step":"release")");
        said += watch.readAllStandardOutput();
        if (!releasedBefore && said.contains(R"("step":"release")"))
            bothAskedAtFirstRelease =
                fileBytes(logA).contains('\n') && fileBytes(logB).contains('\n');
    }
    QVERIFY(watch.state() == QProcess::NotRunning || watch.waitForFinished(10000));
    said += watch.readAllStandardOutput();
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QVERIFY2(watch.exitCode() == 0, said.constData());
    QVERIFY2(bothAskedAtFirstRelease, said.constData());

    QStringList released;
    for (const QByteArray &line : said.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value(QStringLiteral("step")).toString() == QLatin1String("release") &&
            event.value(QStringLiteral("result")).toString() == QLatin1String("ok"))
            released << event.value(QStringLiteral("device")).toString();
    }
    released.sort();
    QStringList nodes{a.node(), b.node()};
    nodes.sort();
    QCOMPARE(released, nodes);

    for (const auto &[serial, slotCount] :
         {qMakePair(QStringLiteral("KV-A"), 10), qMakePair(QStringLiteral("KV-B"), 7)}) {
        const QDir serialDir(out + QLatin1Char('/') + serial);
        const QStringList backups = serialDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(backups.size(), 1);
        const auto checked = Manifest::loadChecked(serialDir.filePath(backups.first()));
        QVERIFY2(checked, qPrintable(checked.failure().describe()));
        QCOMPARE(checked->manifest.files.size(), 8); // four stored files and four products
        QCOMPARE(checked->manifest.slotCount, slotCount);
        // And one record of its own folder on the station's ref.
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), repo, QStringLiteral("log"), QStringLiteral("--format=%s"),
                   QStringLiteral("--branches=kvl/*"), QStringLiteral("--"),
                   serial + QLatin1Char('/')});
        QVERIFY(git.waitForFinished(30000));
        const QByteArray subjects = git.readAllStandardOutput();
        QVERIFY2(subjects.count('\n') == 1 &&
                     subjects.startsWith((serial + QLatin1Char(':')).toUtf8()),
                 subjects.constData());
    }
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--unprivileged-window") == 0)
        return runUnprivilegedWindow();
    if (argc > 1 && qstrcmp(argv[1], "--holding-link") == 0)
        return runHoldingLink();
    TestKernelPath test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kernelpath.moc"
