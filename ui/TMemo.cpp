/*
 * Keeps the text in m_lines and copies it to the display: each change to the lines ends in
 * render(), which replaces the whole shown text.
 */
#include "ui/TMemo.h"

#include "files/TextLines.h"

#include <QTextCursor>

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
}

void TMemo::Clear()
{
    m_lines.clear();
    render();
}

void TMemo::Add(const QString &text)
{
    m_lines << splitLines(text);
    render();
}

void TMemo::SetText(const QString &text)
{
    m_lines = splitFileLines(text);
    render();
}

void TMemo::SetLines(const QStringList &lines)
{
    m_lines = lines;
    render();
}

// Built from m_lines, so text typed into the box itself is not in it.
QString TMemo::Text() const
{
    QString text;
    for (const QString &line : m_lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

void TMemo::SetCaretAtStart()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
}

void TMemo::render()
{
    // Replacing the whole text also drops the undo history.
    setPlainText(m_lines.join(QLatin1Char('\n')));
}
