/*
 * Builds the whole dialog in its constructor from the plan it is given, and turns each way of
 * closing it into a PlanAnswer. The caller runs exec() and then reads answer(). Both Run and the
 * check box close with accept(), so the result code of exec() cannot tell them apart; m_answer is
 * therefore written before each accept().
 */
#include "ui/PlanDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

PlanDialog::PlanDialog(const PlanView &plan, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PlanDialog"));
    setWindowTitle(plan.title);
    auto *layout = new QVBoxLayout(this);
    auto *lead = new QLabel(plan.lead, this);
    lead->setTextFormat(Qt::PlainText);
    lead->setWordWrap(true);
    layout->addWidget(lead);

    QStringList lines = plan.steps;
    lines << plan.left << plan.notSent;
    auto *list = new QPlainTextEdit(lines.join(QLatin1Char('\n')), this);
    list->setObjectName(QStringLiteral("PlanSteps"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list->setMinimumSize(520, 200);
    layout->addWidget(list);

    auto *numbers = new QLabel(plan.refusal.isEmpty() ? plan.numbers : plan.refusal, this);
    numbers->setObjectName(QStringLiteral("PlanNumbers"));
    numbers->setTextFormat(Qt::PlainText);
    numbers->setWordWrap(true);
    if (!plan.refusal.isEmpty())
        numbers->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
    layout->addWidget(numbers);

    if (!plan.pruneText.isEmpty()) {
        m_prune = new QCheckBox(plan.pruneText, this);
        m_prune->setObjectName(QStringLiteral("PruneCheckBox"));
        // Set before the connection below: for a plan that prunes, toggled would otherwise fire
        // here and answer Replan before the dialog is even shown.
        m_prune->setChecked(plan.prune);
        layout->addWidget(m_prune);
        // The plan is made again at once, so that Run always runs what is shown.
        connect(m_prune, &QCheckBox::toggled, this, [this](bool checked) {
            m_answer = {PlanAnswer::Choice::Replan, checked};
            accept();
        });
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *run = buttons->addButton(plan.runText, QDialogButtonBox::AcceptRole);
    run->setObjectName(QStringLiteral("RunButton"));
    run->setEnabled(plan.canRun());
    layout->addWidget(buttons);
    // The answer for Cancel, Escape and the window's close button, none of which writes m_answer.
    m_answer = {PlanAnswer::Choice::Cancel, plan.prune};
    // The flag is captured by value because plan is only a reference to the caller's object.
    connect(run, &QPushButton::clicked, this, [this, prune = plan.prune] {
        m_answer = {PlanAnswer::Choice::Run, prune};
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
