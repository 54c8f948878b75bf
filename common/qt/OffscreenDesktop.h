#pragma once
#include <QSize>
#include <QString>
#include <vector>

namespace velmar {

// Before the application starts: when Qt is to draw offscreen (the platform
// unset or plain "offscreen"), gives it a desktop of screens of those sizes,
// side by side, in place of its one screen of 800x600, which no kiosk has.
// The description goes to a file in dir, which must outlive the start.
// False when another platform was chosen or the file could not be written.
bool UseOffscreenDesktop(const std::vector<QSize>& screens, const QString& dir);

}  // namespace velmar
