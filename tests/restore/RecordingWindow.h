#pragma once

// A window that only records what a restore asks of it: the button, the
// boxes and plain messages, in order; the rest it takes silently.
#include "RestoreWindow.h"
#include "core/MessageBoxStyle.h"

#include <QStringList>

#include <optional>

namespace rozpakuj::test {

class RecordingWindow : public RestoreWindow {
public:
    QString archive;
    QString target;
    QStringList calls;
    QString archiveText() const override { return archive; }
    QString targetText() const override { return target; }
    void setRestoreButtonEnabled(bool enabled) override {
        calls.append(enabled ? QStringLiteral("button on") : QStringLiteral("button off"));
    }
    void setWaitLabelVisible(bool) override {}
    void repaintNow() override {}
    int messageBox(const QString& text, const QString& caption, unsigned) override {
        calls.append(QStringLiteral("box [%1] [%2]").arg(caption, text));
        return mb::IdOk;
    }
    void showMessage(const QString& text) override {
        calls.append(QStringLiteral("message [%1]").arg(text));
    }
    void showProgress(std::optional<int>) override {}
};

} // namespace rozpakuj::test
