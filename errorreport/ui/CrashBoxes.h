#pragma once

#include <QString>

#include <functional>

namespace rozpakuj::errorreport::CrashBoxes {

// The caption that the system's default message box caption reads on a Polish desktop.
inline constexpr char16_t DefaultCaption[] = u"Błąd";

// The checksum self-test's box: no owner, the default caption, an error icon.
void showBitFault(const QString& text);

// The small box: the title, the message (lines already broken), one default
// button; "&OK", Escape and the close button all just close it.
void showSmall(const QString& title, const QString& text, const QString& okCaption);

// The box for a report that could be stored nowhere: a warning icon, the text
// (selectable, it names the files tried) and "OK".
void showStoreFailed(const QString& title, const QString& text);

// Shows the please-wait box while `done` is false; user input is held back,
// windows keep repainting. Returns at once when `done` already holds.
void waitWithPleaseWaitBox(const QString& title, const QString& text,
                           const std::function<bool()>& done);

} // namespace rozpakuj::errorreport::CrashBoxes
