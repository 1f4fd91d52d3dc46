/*
 * Looks up a window's widgets by object name and hands them to tests as typed pointers. A FormView
 * is filled once, in its constructor, through the find helper; statusPanel and panelText search
 * for a single label on each call instead. The widgets must exist before these lookups run, and
 * the form must outlive the pointers, since nothing here owns a widget.
 */
#pragma once

#include "ui/TMemo.h"
#include "ui/TTntComboBox.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

// The main window's widgets, found by their names: the window keeps its form
// to itself, and tests look at it the way a user would.
struct FormView
{
    // find is static, so the initialisers can call it before any member is set. One missing child
    // trips the assertion, even if the test never uses that widget.
    explicit FormView(const QObject *form)
        : DataViewer(find<TMemo>(form, "DataViewer")),
          TntProductComboBox(find<TTntComboBox>(form, "TntProductComboBox")),
          SerialNumberLabel(find<QLabel>(form, "SerialNumberLabel")),
          ModelNumberLabel(find<QLabel>(form, "ModelNumberLabel")),
          CommunicationText(find<QLabel>(form, "CommunicationText")),
          ProductRadioButton(find<QRadioButton>(form, "ProductRadioButton")),
          CalibrationRadioButton(find<QRadioButton>(form, "CalibrationRadioButton")),
          DiagnosticRadioButton(find<QRadioButton>(form, "DiagnosticRadioButton")),
          LanguageRadioButton(find<QRadioButton>(form, "LanguageRadioButton")),
          NormalizationRadioButton(find<QRadioButton>(form, "NormalizationRadioButton")),
          KeyRadioButton(find<QRadioButton>(form, "KeyRadioButton")),
          ReadButton(find<QPushButton>(form, "ReadButton")),
          FileOpenButton(find<QPushButton>(form, "FileOpenButton")),
          SendFileButton(find<QPushButton>(form, "SendFileButton")),
          DeleteProductFileButton(find<QPushButton>(form, "DeleteProductFileButton")),
          TransferTypeRadioGroup(find<QGroupBox>(form, "TransferTypeRadioGroup")),
          StatusBar(find<QStatusBar>(form, "StatusBar")), File1(find<QMenu>(form, "File1")),
          Open(find<QAction>(form, "Open")), Save1(find<QAction>(form, "Save1")),
          Exit1(find<QAction>(form, "Exit1")), About(find<QAction>(form, "About")),
          Timer1(find<QTimer>(form, "Timer1")), PingTimer(find<QTimer>(form, "PingTimer"))
    {
    }

    // These pointers are not refreshed: if the form replaces a widget later, this view does not
    // follow.
    TMemo *DataViewer;
    TTntComboBox *TntProductComboBox;
    QLabel *SerialNumberLabel;
    QLabel *ModelNumberLabel;
    QLabel *CommunicationText;
    QRadioButton *ProductRadioButton;
    QRadioButton *CalibrationRadioButton;
    QRadioButton *DiagnosticRadioButton;
    QRadioButton *LanguageRadioButton;
    QRadioButton *NormalizationRadioButton;
    QRadioButton *KeyRadioButton;
    QPushButton *ReadButton;
    QPushButton *FileOpenButton;
    QPushButton *SendFileButton;
    QPushButton *DeleteProductFileButton;
    QGroupBox *TransferTypeRadioGroup;
    QStatusBar *StatusBar;
    QMenu *File1;
    QAction *Open;
    QAction *Save1;
    QAction *Exit1;
    QAction *About;
    QTimer *Timer1;
    QTimer *PingTimer;

private:
    // The search covers children at every depth and needs both name and type to match: a QLabel
    // named ReadButton is not found as a QPushButton. Where Qt's assertions are compiled out, a
    // miss returns null.
    template <typename T> static T *find(const QObject *form, const char *name)
    {
        T *found = form->findChild<T *>(QLatin1String(name));
        Q_ASSERT_X(found, "FormView", name);
        return found;
    }
};

// Each call repeats every lookup, so a new view picks up widgets created since the last one.
inline FormView view(const QObject *form)
{
    return FormView(form);
}

// Status bar panel 0 (connection), 1 (file in the viewer) or 2 (slot summary).
inline QLabel *statusPanel(const QObject *form, int panel)
{
    // The panel number completes the object name: 1 looks for StatusPanel1.
    QLabel *label = form->findChild<QLabel *>(QStringLiteral("StatusPanel%1").arg(panel));
    Q_ASSERT_X(label, "statusPanel", "no such panel");
    return label;
}

inline QString panelText(const QObject *form, int panel)
{
    return statusPanel(form, panel)->text();
}
