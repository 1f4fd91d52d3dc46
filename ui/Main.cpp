#include "ui/Main.h"

#include "ui/KvlMenu.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <exception>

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
    : QMainWindow(parent), m_prompts(prompts), m_arguments(arguments)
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

    wireEvents();

    // The HID component comes after the controls; binding its device-change
    // handler reports every device present, so a plugged-in tester is held,
    // listed and read before the window exists on screen.
    m_session = std::make_unique<TesterSession>(backend);
    m_watcher = std::make_unique<TesterWatcher>(*m_session);
    m_watcher->setOnDevice([this](HidDevice *HidDev) {
        bool goOn = true;
        guarded([&] { goOn = JvHidDeviceControllerEnumerate(HidDev, 0); });
        return goOn;
    });
    m_watcher->setOnLook([this] { guarded([this] { JvHidDeviceControllerDeviceChange(this); }); });
    // Only the held tester going away releases it; another device leaving
    // (a mouse, a keyboard) leaves the tester and the window alone.
    m_watcher->setOnHeldDeparture(
        [this](HidDevice *HidDev) { guarded([&] { JvHidDeviceControllerDeviceUnplug(HidDev); }); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(Timer1Interval);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(Timer1); }); });
    Timer1->start();
    PingTimer = new QTimer(this);
    PingTimer->setInterval(PingInterval);
    connect(PingTimer, &QTimer::timeout, this, [this] {
        // The KVL menu's long work holds the link between its own exchanges.
        if (!m_kvlMenu || !m_kvlMenu->isRunning())
            guarded([this] { PingTimerTimer(PingTimer); });
    });
    PingTimer->start();

    // Between File and About.
    m_kvlMenu = new KvlMenu(MainMenu, About, *m_session, *m_prompts, this);
    m_kvlMenu->setOnTesterChanged([this] {
        guarded([this] {
            RefreshProductList();
            showIdentity();
        });
    });

    // What the first enumeration left stands, unless no tester was taken.
    if (!m_session->isHeld()) {
        EnableDeviceControls(false);
        SetPanelText(0, QStringLiteral(" KVL Not Connected"));
    }
}

TMainForm::~TMainForm()
{
    // The destroy event runs while every component still exists.
    guarded([this] { FormDestroy(this); });
}

void TMainForm::wireEvents()
{
    // A radio button's handler runs when it becomes checked, by the user or by
    // the program, inside the program's call; unchecking runs nothing.
    const std::pair<QRadioButton *, void (TMainForm::*)(QObject *)> radios[] = {
        {ProductRadioButton, &TMainForm::ProductRadioButtonClick},
        {CalibrationRadioButton, &TMainForm::CalibrationRadioButtonClick},
        {DiagnosticRadioButton, &TMainForm::DiagnosticRadioButtonClick},
        {LanguageRadioButton, &TMainForm::LanguageRadioButtonClick},
        {NormalizationRadioButton, &TMainForm::NormalizationRadioButtonClick},
        {KeyRadioButton, &TMainForm::KeyRadioButtonClick},
    };
    for (const auto &[button, handler] : radios) {
        connect(button, &QRadioButton::toggled, this,
                [this, button = button, handler = handler](bool checked) {
                    if (checked)
                        guarded([&] { (this->*handler)(button); });
                });
    }
    const std::pair<QAbstractButton *, void (TMainForm::*)(QObject *)> buttons[] = {
        {ReadButton, &TMainForm::ReadButtonClick},
        {FileOpenButton, &TMainForm::FileOpenButtonClick},
        {SendFileButton, &TMainForm::SendFileButtonClick},
        {DeleteProductFileButton, &TMainForm::DeleteProductFileButtonClick},
    };
    for (const auto &[button, handler] : buttons) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button = button, handler = handler] {
                    guarded([&] { (this->*handler)(button); });
                });
    }
    const std::pair<QAction *, void (TMainForm::*)(QObject *)> actions[] = {
        {Open, &TMainForm::OpenClick},
        {Save1, &TMainForm::Save1Click},
        {Exit1, &TMainForm::Exit1Click},
        {About, &TMainForm::AboutClick},
    };
    for (const auto &[action, handler] : actions) {
        connect(action, &QAction::triggered, this, [this, action = action, handler = handler] {
            guarded([&] { (this->*handler)(action); });
        });
    }
    // Only the user's pick or typing raises the list's change event.
    connect(TntProductComboBox, &TTntComboBox::Change, this,
            [this] { guarded([this] { TntProductComboBoxChange(TntProductComboBox); }); });
}

void TMainForm::guarded(const std::function<void()> &handler)
{
    ++m_handlerDepth;
    if (m_kvlMenu)
        m_kvlMenu->setWindowBusy(true);
    try {
        handler();
    } catch (const std::exception &e) {
        m_prompts->showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        m_prompts->showError(QString());
    }
    // A handler may have taken or let go the tester.
    --m_handlerDepth;
    if (m_kvlMenu)
        m_kvlMenu->setWindowBusy(m_handlerDepth > 0);
}

void TMainForm::FormCreate(QObject *)
{
    if (!m_arguments.isEmpty()) {
        // A configured word with capitals matches too.
        if (foldAsciiCapitals(m_arguments.constFirst()) ==
            foldAsciiCapitals(QStringLiteral(KVL_ENGINEERING_WORD))) {
            m_prompts->messageBox(UserPrompts::Kind::Confirmation,
                                  QStringLiteral("Engineering Mode Enabled"),
                                  UserPrompts::Buttons::Ok);
            EngineeringMode = true;
            m_kvlMenu->setEngineeringMode(true);
            KeyRadioButton->setVisible(true);
            KeyRadioButton->setEnabled(m_session->isHeld());
        }
    } else {
        EngineeringMode = false;
    }
    // Timer1 sets the button again at its next tick.
    SendFileButton->setEnabled(false);
}

QString TMainForm::PanelText(int panel) const
{
    return m_panels[panel]->text();
}

void TMainForm::SetPanelText(int panel, const QString &text)
{
    m_panels[panel]->setText(text);
}

void TMainForm::AboutClick(QObject *)
{
    if (!m_aboutBox)
        return;
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

void TMainForm::showWarning(const QString &text)
{
    m_prompts->messageBox(UserPrompts::Kind::Warning, text, UserPrompts::Buttons::Ok);
}

bool TMainForm::confirm(const QString &text)
{
    return m_prompts->messageBox(UserPrompts::Kind::Confirmation, text,
                                 UserPrompts::Buttons::OkCancel);
}

void TMainForm::checkProductRadioButtonQuietly()
{
    SuppressProductClick = true;
    ProductRadioButton->setChecked(true);
    SuppressProductClick = false;
}

void TMainForm::uncheckRadioButton(QRadioButton *button)
{
    // Qt will not uncheck the checked button of an exclusive set, so the set
    // is opened for the moment; unchecking runs no handler.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}
