#pragma once

#include "SkipForWant.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

namespace rozpakuj::test {

// A temporary desktop environment whose only "mailto" handler records the
// links it is called with, so mail hand-off can be tested without a mail
// program. While it lives, the process environment points at it.
class RecordingMailHandler {
public:
    enum class Mode {
        Record,            // the handler records the link and succeeds
        RefuseAttachments, // a link carrying an attachment fails; others are recorded
        Fail,              // no handler at all: both routes fail
    };
    // `afterRecording`: shell lines the handler runs after it has recorded
    // the link ("$1"), to make it slow or fail for some links.
    explicit RecordingMailHandler(Mode mode = Mode::Record, const QByteArray& afterRecording = {});
    ~RecordingMailHandler();

    // Null when the environment could not be set up (say why for ROZPAKUJ_SKIP_FOR_WANT).
    [[nodiscard]] QString unavailable() const { return unavailable_; }
    // The links the handler was called with, in order.
    [[nodiscard]] QStringList calls() const;
    // The value of `key` in a recorded mailto link, percent-decoded.
    [[nodiscard]] static QString parameter(const QString& link, const QString& key);

private:
    QTemporaryDir dir_;
    QString unavailable_;
    QList<QPair<QByteArray, QByteArray>> saved_;
};

} // namespace rozpakuj::test
