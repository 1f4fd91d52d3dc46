/*
 * Builds both forms on the given window; the static form objects only keep pointers to widgets
 * that Qt's parents own.
 */
#include "bench/FormsAlone.h"

#include "ui_Main.h"
#include "ui_about.h"

#include <QDialog>

void setUpFormsAlone(QMainWindow *window)
{
    Q_INIT_RESOURCE(icons);
    static Ui::TMainForm form;
    form.setupUi(window);
    auto *about = new QDialog(window);
    static Ui::AboutBox aboutForm;
    aboutForm.setupUi(about);
}
