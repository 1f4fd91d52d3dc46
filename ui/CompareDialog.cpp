/*
 * Builds a dialog with a table of compared files above a pane with the differing lines of the
 * current one. The constructor fills the table from the comparison and keeps its own copy, from
 * which showRow later takes the lines. Table rows and rows of that copy share their numbers, so
 * sorting the table or inserting rows would show the wrong lines.
 */
#include "ui/CompareDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

CompareDialog::CompareDialog(const ComparisonView &comparison, QWidget *parent)
    : QDialog(parent), m_comparison(comparison)
{
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(comparison.title);
    auto *layout = new QVBoxLayout(this);
    auto *lead = new QLabel(comparison.lead, this);
    // Plain text keeps a "<" in the lead from being read as markup.
    lead->setTextFormat(Qt::PlainText);
    lead->setWordWrap(true);
    layout->addWidget(lead);

    m_table = new QTableWidget(int(comparison.rows.size()), 5, this);
    m_table->setObjectName(QStringLiteral("CompareTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("Kind"),
                                        QStringLiteral("Product"), QStringLiteral("Slot"),
                                        QStringLiteral("File")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int r = 0; r < comparison.rows.size(); ++r) {
        const ComparisonView::Row &row = comparison.rows.at(r);
        // The order of the cells must follow the five column headers.
        const QString cells[] = {row.counted ? row.status
                                             : row.status + QStringLiteral(" (not counted)"),
                                 row.kind, row.name, row.slot, row.file};
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Red marks a counted difference; a row that is not counted keeps the normal colour
            // whatever its status.
            if (row.status != QLatin1String("same") && row.counted)
                item->setForeground(QColor(0xa0, 0, 0));
            m_table->setItem(r, c, item);
        }
    }
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_diff = new QPlainTextEdit(this);
    m_diff->setObjectName(QStringLiteral("CompareDiff"));
    m_diff->setReadOnly(true);
    m_diff->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_diff->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_diff->setPlaceholderText(QStringLiteral("Pick a file that differs to see its lines."));
    layout->addWidget(m_diff, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected before the first selection below, which fills the pane through this signal.
    connect(m_table, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { showRow(row); });
    resize(660, 600);
    // The first file that differs is shown from the start.
    for (int r = 0; r < comparison.rows.size(); ++r) {
        if (!comparison.rows.at(r).diff.isEmpty()) {
            m_table->selectRow(r);
            break;
        }
    }
}

// The table reports row -1 when no cell is current, which clears the pane. A row without differing
// lines also gives empty text, and the placeholder appears.
void CompareDialog::showRow(int row)
{
    m_diff->setPlainText(row >= 0 && row < m_comparison.rows.size()
                             ? m_comparison.rows.at(row).diff.join(QLatin1Char('\n'))
                             : QString());
}
