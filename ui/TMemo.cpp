#include "TMemo.h"

#include <QTextCursor>

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
}

QStringList TMemo::splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current.append(c);
        }
    }
    lines << current;
    return lines;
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
    m_lines = splitLines(text);
    // "a\r\nb\r\n" holds two lines, and an empty text none.
    if (text.isEmpty() || text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        m_lines.removeLast();
    render();
}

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
    setPlainText(m_lines.join(QLatin1Char('\n')));
}
