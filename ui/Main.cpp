#include "ui/Main.h"

#include "ui/KvlMenu.h"

#include "ui/DevicePanel.h"
#include "ui/PcFilesPanel.h"
#include "ui/StoredFilesPanel.h"
#include "ui/WindowSession.h"

#include <QLabel>
#include <QStatusBar>

namespace {

// Only the ASCII capitals are folded: the word must match whatever the locale.
QString foldAsciiCapitals(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}

} // namespace

TMainForm::TMainForm(HidBackend *backend, UserPrompts *prompts, const QStringList &arguments,
                     QWidget *parent)
    : QMainWindow(parent), m_arguments(arguments)
{
    setupUi(this);
    // Fixed layout: the window keeps the positions the controls were drawn at.
    centralwidget->setMinimumSize(594, 403);
    const int widths[3] = {130, 290, 150};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(StatusBar);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setTextFormat(Qt::PlainText);
        // The last panel may run to the edge, so the slot summary is never cut
        // where the font is wider than the one the widths were chosen for.
        if (i < 2)
            m_panels[i]->setFixedWidth(widths[i]);
        else
            m_panels[i]->setMinimumWidth(widths[i]);
        StatusBar->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    StatusBar->setFixedHeight(31);
    // The panels take the whole bar, as three panels of a Windows status bar do.
    StatusBar->setContentsMargins(0, 0, 0, 0);
    StatusBar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    // Names and numbers from the tester are shown as they are, never as markup.
    for (QLabel *label : {SerialNumberLabel, ModelNumberLabel, CommunicationText})
        label->setTextFormat(Qt::PlainText);
    QFont labelFont = SerialNumberLabel->font();
    labelFont.setPixelSize(13);
    SerialNumberLabel->setFont(labelFont);
    ModelNumberLabel->setFont(labelFont);
    // Opaque, so that painting the banner during an exchange paints nothing
    // beneath it (the viewer's scroll bar, the group boxes).
    CommunicationText->setAutoFillBackground(true);
    QFont bannerFont = CommunicationText->font();
    bannerFont.setPixelSize(13);
    CommunicationText->setFont(bannerFont);
    resize(594, 434 + menuBar()->sizeHint().height());

    m_window = std::make_unique<WindowSession>(backend, prompts, CommunicationText);
    Ui::TMainForm &form = *this;
    m_device = std::make_unique<DevicePanel>(*m_window, form, m_panels[0], this);
    m_storedFiles =
        std::make_unique<StoredFilesPanel>(*m_window, form, m_panels[1], m_panels[2], this);
    m_pcFiles = std::make_unique<PcFilesPanel>(*m_window, form, this);

    connect(m_window.get(), &WindowSession::applicationTerminateRequested, this,
            &TMainForm::applicationTerminateRequested);
    connect(m_window.get(), &WindowSession::busyChanged, this, &TMainForm::busyChanged);
    connect(&m_window->events(), &TesterEvents::heldChanged, this, &TMainForm::testerHeldChanged);
    connect(m_device.get(), &DevicePanel::testerTaken, m_storedFiles.get(), [this] {
        m_storedFiles->RefreshProductList(StoredFilesPanel::Listing::AfterConnecting);
    });
    connect(m_device.get(), &DevicePanel::testerReleased, m_storedFiles.get(),
            &StoredFilesPanel::clear);
    connect(m_pcFiles.get(), &PcFilesPanel::testerFilesChanged, this, &TMainForm::readTesterAgain);
    const auto guard = [this](void (TMainForm::*handler)(QObject *), QObject *sender) {
        return [this, handler, sender] { m_window->guarded([&] { (this->*handler)(sender); }); };
    };
    connect(Exit1, &QAction::triggered, this, guard(&TMainForm::Exit1Click, Exit1));
    connect(About, &QAction::triggered, this, guard(&TMainForm::AboutClick, About));

    // The HID component comes after the controls; its first look reports every
    // device present, so a plugged-in tester is held, listed and read before
    // the window exists on screen. The timers come after it.
    new KvlMenu(*this); // between File and About; the window owns it
    m_device->start();
    m_pcFiles->startTimer();
    m_device->startPing();
    m_device->showNotConnectedUnlessHeld();
}

TMainForm::~TMainForm()
{
    // The destroy event runs while every component still exists.
    m_window->guarded([this] { FormDestroy(this); });
}

void TMainForm::FormCreate(QObject *)
{
    if (!m_arguments.isEmpty()) {
        // A configured word with capitals matches too.
        if (foldAsciiCapitals(m_arguments.constFirst()) ==
            foldAsciiCapitals(QStringLiteral(KVL_ENGINEERING_WORD))) {
            m_window->prompts().messageBox(UserPrompts::Kind::Confirmation,
                                           QStringLiteral("Engineering Mode Enabled"),
                                           UserPrompts::Buttons::Ok);
            m_window->setEngineeringMode(true);
            KeyRadioButton->setVisible(true);
            KeyRadioButton->setEnabled(m_window->session().isHeld());
        }
    } else {
        m_window->setEngineeringMode(false);
    }
    // Timer1 sets the button again at its next tick.
    SendFileButton->setEnabled(false);
}

void TMainForm::FormDestroy(QObject *)
{
    m_device->JvHidDeviceControllerDeviceUnplug(m_window->session().device());
}

void TMainForm::Exit1Click(QObject *)
{
    m_device->JvHidDeviceControllerDeviceUnplug(m_window->session().device());
    close();
}

void TMainForm::AboutClick(QObject *)
{
    if (!m_aboutBox)
        return;
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

bool TMainForm::terminateRequested() const
{
    return m_window->terminateRequested();
}

TesterSession &TMainForm::session()
{
    return m_window->session();
}

UserPrompts &TMainForm::prompts()
{
    return m_window->prompts();
}

bool TMainForm::engineeringMode() const
{
    return m_window->engineeringMode();
}

bool TMainForm::isBusy() const
{
    return m_window->isBusy();
}

void TMainForm::readTesterAgain()
{
    m_storedFiles->RefreshProductList();
    m_device->showIdentity();
}

void TMainForm::refreshViews()
{
    if (!m_window->session().isHeld())
        return;
    const WindowSession::Exchange busy(*m_window);
    readTesterAgain();
}

void TMainForm::insertTesterMenu(QMenu *menu)
{
    MainMenu->insertMenu(About, menu);
}
