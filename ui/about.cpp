#include "ui/about.h"
#include "ui_about.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TAboutBox::TAboutBox(QWidget *parent, const BuildValues &values)
    : QDialog(parent), m_ui(std::make_unique<Ui::AboutBox>())
{
    // The icons are built into a static library, whose resources register only
    // when something asks for them.
    Q_INIT_RESOURCE(icons);
    m_ui->setupUi(this);
    setFixedSize(size());
    connect(m_ui->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    fillLabels(values);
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

void TAboutBox::fillLabels(const BuildValues &values)
{
    m_ui->ProductName->setText(QString::fromUtf8(values.productName));
    m_ui->Version->setText(QString::fromUtf8(values.version));
    m_ui->Copyright->setText(QString::fromUtf8(values.copyright));
    m_ui->CompanyName->setText(QString::fromUtf8(values.companyName));
    m_ui->Comments->setText(QString::fromUtf8(values.comments));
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
