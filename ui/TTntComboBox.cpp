/*
 * Raises Change for a pick and for each edit by typing, and drops the selection as soon as the
 * user types.
 */
#include "ui/TTntComboBox.h"

#include <QLineEdit>
#include <QSignalBlocker>

TTntComboBox::TTntComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(16);
    connect(this, &QComboBox::activated, this, &TTntComboBox::Change);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        // Typing leaves no item selected, as in a plain edit field.
        if (currentIndex() != -1) {
            // Dropping the selection also empties the edit field, so text and cursor are put back.
            // The blocker silences the box's own signals meanwhile and ends before Change is
            // emitted, which it would swallow.
            const QSignalBlocker blocker(this);
            const int cursor = lineEdit()->cursorPosition();
            setCurrentIndex(-1);
            lineEdit()->setText(text);
            lineEdit()->setCursorPosition(cursor);
        }
        emit Change();
    });
}

QString TTntComboBox::SelectedText() const
{
    return currentIndex() < 0 ? QString() : itemText(currentIndex());
}

void TTntComboBox::ClearAll()
{
    clear();
    clearEditText();
}
