#include "StartupAlerts.h"

#include <QMessageBox>
#include <QPushButton>

int MessageBoxAlerts::show(const QString &message, const QString &informative, const QStringList &buttons) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informative);
    QList<QAbstractButton *> added;
    if (buttons.isEmpty()) {
        added << box.addButton(QMessageBox::Ok);
    } else {
        for (qsizetype i = 0; i < buttons.size(); ++i)
            added << box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    }
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}
