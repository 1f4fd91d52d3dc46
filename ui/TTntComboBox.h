#pragma once

#include <QComboBox>

// The product list: an editable drop-down whose change event comes only from
// the user (picking an item or typing), never from the program's own changes.
class TTntComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TTntComboBox(QWidget *parent = nullptr);

    // The selected item's text; empty when nothing is selected.
    QString SelectedText() const;
    // Removes every item and the edit text.
    void ClearAll();

    // Windows character set of the list's font: 0 (ANSI) at start, 161 (Greek)
    // once a listed name held an escape. Qt fonts need no such switch; it is
    // kept so the window's state can be checked.
    int FontCharset() const { return m_fontCharset; }
    void SetFontCharset(int charset) { m_fontCharset = charset; }

signals:
    void Change();

private:
    int m_fontCharset = 0;
};
