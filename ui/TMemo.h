#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A text box that holds its text as lines. Its text is its lines, each
// followed by CR LF; a line it does not have reads as an empty text. The lines
// are kept apart from the display so that "no line" and "one empty line" differ.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);

    const QStringList &Lines() const { return m_lines; }
    int LineCount() const { return int(m_lines.size()); }
    QString Line(int index) const { return m_lines.value(index); }

    void Clear();
    // Appends text as new lines; every CR LF, lone CR or lone LF inside it
    // starts a new line, so "" adds one empty line.
    void Add(const QString &text);
    // Replaces all lines by the text; a closing line break adds no empty line.
    void SetText(const QString &text);
    void SetLines(const QStringList &lines);
    // The lines, each followed by CR LF.
    QString Text() const;
    void SetCaretAtStart();

private:
    void render();

    QStringList m_lines;
};
