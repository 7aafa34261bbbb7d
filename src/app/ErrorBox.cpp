/*
 * Shows a modal critical box with one OK button, returning only once it has been closed.
 */
#include "ErrorBox.h"

#include "StartupRules.h"

#include <QMessageBox>

namespace kovra {

void ShowErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.exec();
}

} // namespace kovra
