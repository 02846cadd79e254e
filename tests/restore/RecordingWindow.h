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
    void showProgress(std::optional<ProgressMeter::Figure>) override {}
    // Apart from the calls: what the window was told of each restore's end.
    QStringList endings;
    void restoreEnded(const QString& outcome) override { endings.append(outcome); }
};

// A figure as the tests compare it: "42", "last 99" in the last phase, "-"
// when cleared.
inline QString figureText(std::optional<ProgressMeter::Figure> figure) {
    if (!figure)
        return QStringLiteral("-");
    return figure->lastPhase ? QStringLiteral("last %1").arg(figure->percent)
                             : QString::number(figure->percent);
}

// Figures a restore showed, each once and rising while the archive went in,
// then the last phase, then 100 and cleared: empty when so, else what is wrong.
inline QString figuresFault(const QStringList& shown) {
    const QStringList ending{QStringLiteral("last 99"), QStringLiteral("100"), QStringLiteral("-")};
    if (shown.size() < ending.size() || shown.mid(shown.size() - ending.size()) != ending)
        return QStringLiteral("does not end with the last phase, 100 and clear: ") +
               shown.join(u' ');
    int previous = -1;
    for (const QString& figure : shown.mid(0, shown.size() - ending.size())) {
        bool number = false;
        const int percent = figure.toInt(&number);
        if (!number || percent <= previous || percent > 99)
            return QStringLiteral("not rising below 100: ") + shown.join(u' ');
        previous = percent;
    }
    return {};
}

} // namespace rozpakuj::test
