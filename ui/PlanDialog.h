#pragma once

#include "ui/LongWorkViews.h"

#include <QDialog>

class QCheckBox;

// The plan of a sync or a restore: what it sends, replaces, deletes and leaves,
// what it never sends and why, its numbers or its refusal; Run and Cancel, and
// the check box that makes the plan again with or without deleting products.
class PlanDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PlanDialog(const PlanView &plan, QWidget *parent = nullptr);
    PlanAnswer answer() const { return m_answer; }

private:
    PlanAnswer m_answer;
    QCheckBox *m_prune = nullptr;
};
