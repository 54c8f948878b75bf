#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class QDialog;
class QWidget;

namespace velmar {

// The kiosk's dialogs by their class names ("TFrmOKMessage", ...), made with
// a sample text where they show one, for screenshots.
QStringList DialogNames();
// Null for an unknown name; text replaces the sample message or plate.
std::unique_ptr<QDialog> MakeDialog(const QString& name, const QString& text = {});

}  // namespace velmar
