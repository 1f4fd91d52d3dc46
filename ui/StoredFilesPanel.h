#pragma once

#include "files/FileKinds.h"
#include "tester/TesterLink.h"

#include <QObject>

class QLabel;
class WindowSession;
namespace Ui {
class TMainForm;
}

// The tester's stored files: the radio buttons that read one into the viewer,
// the product list with its slot summary, and the delete.
class StoredFilesPanel : public QObject
{
    Q_OBJECT
public:
    // `filePanel` and `slotPanel` are status panels 1 and 2.
    StoredFilesPanel(WindowSession &window, Ui::TMainForm &form, QLabel *filePanel,
                     QLabel *slotPanel, QObject *parent = nullptr);

    void ReadButtonClick(QObject *Sender);
    void ProductRadioButtonClick(QObject *Sender);
    void CalibrationRadioButtonClick(QObject *Sender);
    void DiagnosticRadioButtonClick(QObject *Sender);
    void LanguageRadioButtonClick(QObject *Sender);
    void NormalizationRadioButtonClick(QObject *Sender);
    void KeyRadioButtonClick(QObject *Sender);
    void TntProductComboBoxChange(QObject *Sender);
    void DeleteProductFileButtonClick(QObject *Sender);

    // Lists the slots into the product list and the slot summary, then reads
    // the first product into the viewer; the listing right after connecting
    // reads none.
    enum class Listing { Refresh, AfterConnecting };
    void RefreshProductList(Listing listing = Listing::Refresh);
    // No tester: the list, the viewer and both panels are emptied.
    void clear();

private:
    // The slot of the list's current item.
    SlotNumber chosenSlot() const;
    // Reads one stored file into the viewer under the "Accessing" banner.
    bool readIntoViewer(FileKind kind, SlotNumber slot = {});
    // The name the tester answers when `slot` is made its current product.
    QString selectProduct(SlotNumber slot);
    void checkProductRadioButtonQuietly();
    void wireEvents();

    WindowSession &m_window;
    Ui::TMainForm &m_form;
    QLabel *m_filePanel = nullptr;
    QLabel *m_slotPanel = nullptr;
    bool m_suppressProductClick = false;
};
