#pragma once

#include "ui/LongWorkViews.h"

#include <QDialog>

class QPlainTextEdit;
class QTableWidget;

// The tester against a folder: one row per file with its status; the lines of
// the selected file that differ, as a unified diff in a fixed-width font.
class CompareDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CompareDialog(const ComparisonView &comparison, QWidget *parent = nullptr);

private:
    void showRow(int row);

    ComparisonView m_comparison;
    QTableWidget *m_table = nullptr;
    QPlainTextEdit *m_diff = nullptr;
};
