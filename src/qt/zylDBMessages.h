// What the data-aware controls say to the user, and how they keep exceptions out of
// Qt's event loop.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

inline const QString zylDeleteRecordQuestion = QStringLiteral("Delete record?");
// "%1" is the field's display name.
inline const QString zylEditMaskIncomplete =
    QStringLiteral("The value of %1 does not fill its edit mask; Esc abandons the change.");

inline void zylShowError(QWidget* parent, const QString& message) {
  QMessageBox::critical(parent, QStringLiteral("Error"), message);
}

inline bool zylConfirm(QWidget* parent, const QString& question) {
  return QMessageBox::question(parent, QStringLiteral("Confirm"), question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Runs op; an exception becomes a call of showError with its message.
inline void zylGuarded(const std::function<void()>& op,
                       const std::function<void(const QString&)>& showError) {
  try {
    op();
  } catch (const std::exception& e) {
    if (showError) showError(QString::fromUtf8(e.what()));
  }
}
