#include "about.h"
#include "ui_about.h"

#include "app/VersionInfo.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <vector>

TAboutBox::TAboutBox(QWidget *parent, const QString &programFile)
    : QDialog(parent), m_ui(std::make_unique<Ui::AboutBox>())
{
    // The icons are built into a static library, whose resources register only
    // when something asks for them.
    Q_INIT_RESOURCE(icons);
    m_ui->setupUi(this);
    setFixedSize(size());
    connect(m_ui->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    fillLabels(programFile);
    sizeLabels();
    m_ui->OKButton->setFocus();

    // Centred on the screen rather than over the main window; moving it now also
    // keeps QDialog from re-centring it over its parent when it is shown.
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::OKButtonClick()
{
    accept(); // hides the box; it lives until the program ends
}

// Every failure before the string table leaves the design captions in place; a
// value missing from the table empties only its own label.
void TAboutBox::fillLabels(const QString &programFile)
{
    const QByteArray fileName = QFile::encodeName(programFile);
    std::uint32_t handle = 0;
    const std::uint32_t size = GetFileVersionInfoSizeA(fileName.constData(), &handle);
    if (size == 0)
        return;
    std::vector<std::uint8_t> buffer(size); // held only while the labels are filled
    if (!GetFileVersionInfoA(fileName.constData(), handle, size, buffer.data()))
        return;

    void *value = nullptr;
    unsigned length = 0;
    // Without a translation table there is no string table to name; keep the captions.
    if (!VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return;
    const auto *entry = static_cast<const std::uint8_t *>(value);
    const unsigned language = entry[0] | (entry[1] << 8);
    const unsigned codePage = entry[2] | (entry[3] << 8);
    const QString table = QStringLiteral("\\StringFileInfo\\%1%2")
                              .arg(language, 4, 16, QLatin1Char('0'))
                              .arg(codePage, 4, 16, QLatin1Char('0'))
                              .toUpper();

    const struct
    {
        const char *key;
        QLabel *label;
    } fields[] = {
        {"\\FileVersion", m_ui->Version},      {"\\ProductName", m_ui->ProductName},
        {"\\LegalCopyright", m_ui->Copyright}, {"\\CompanyName", m_ui->CompanyName},
        {"\\Comments", m_ui->Comments},
    };
    for (const auto &field : fields) {
        const QByteArray subBlock = (table + QLatin1String(field.key)).toLatin1();
        if (VerQueryValueA(buffer.data(), subBlock.constData(), &value, &length)) {
            const auto *text = static_cast<const char *>(value);
            field.label->setText(QString::fromUtf8(text, qstrnlen(text, length)));
        } else {
            field.label->setText(QString());
        }
    }
}

// Labels size themselves to their text. A value that follows a caption ("Version:")
// keeps its designed gap to it when the caption comes out wider than designed, as
// it does with fonts wider than the one the box was laid out for.
void TAboutBox::sizeLabels()
{
    struct Row
    {
        QLabel *caption;
        QLabel *value;
        int designedEnd = 0;
        int gap = 0;
    };
    Row rows[] = {
        {m_ui->Label1, m_ui->Version},
        {m_ui->Label2, m_ui->Copyright},
        {m_ui->Label3, m_ui->Comments},
    };
    for (Row &row : rows) {
        row.designedEnd = row.caption->x() + row.caption->width();
        row.gap = row.value->x() - row.designedEnd;
    }

    const auto labels = m_ui->Panel1->findChildren<QLabel *>();
    for (QLabel *label : labels)
        label->adjustSize();

    for (const Row &row : rows) {
        const int end = row.caption->x() + row.caption->width();
        if (end > row.designedEnd)
            row.value->move(end + row.gap, row.value->y());
    }
}
