// The one error box of the client: caption the application title, the error's message,
// the error icon. Handlers that can fail show their failure here.
#pragma once

#include <QString>

class QWidget;

namespace kovra {

void ShowErrorBox(QWidget *parent, const QString &message);

} // namespace kovra
