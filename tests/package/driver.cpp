// A Qt generic plugin that drives an unmodified program from inside: Qt loads
// it from the "generic" folder beside the executable when the program is
// started with "-plugin rozpakujdriver:<job file>". The job file holds the
// archive and the target, one per line. The driver fills both fields, presses
// "Rozpakuj", prints every box and dialog that opens as one line
// ("box<TAB>caption<TAB>texts") on standard output, closes it, and closes the
// window after the first box that ends the restore or refuses it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <unistd.h>

namespace {

class Driver : public QObject {
public:
    Driver(const QString& archive, const QString& target) : archive_(archive), target_(target) {
        connect(&timer_, &QTimer::timeout, this, &Driver::step);
        timer_.start(50);
        // A run that hangs ends, so the test reports it instead of timing out.
        QTimer::singleShot(180000, this, [] {
            std::fputs("timeout\n", stdout);
            std::fflush(stdout);
            ::_exit(3);
        });
    }

private:
    static QWidget* form() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("Form1") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    static void report(QDialog* dialog) {
        QStringList texts;
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            texts.append(box->text());
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty())
                texts.append(label->text());
        }
        texts.removeDuplicates();
        const QString line =
            QStringLiteral("box\t%1\t%2\n")
                .arg(dialog->windowTitle(), texts.join(QLatin1Char('|'))
                                                .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                                .replace(QLatin1Char('\r'), QLatin1Char(' ')));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    void step() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog || dialog->property(SeenProperty).toBool())
                return;
            dialog->setProperty(SeenProperty, true);
            report(dialog);
            // The end of a restore, or a refusal of the press.
            const bool done = dialog->windowTitle() == QLatin1String("Informacja") ||
                              dialog->windowTitle() == QStringLiteral("Operacja niedostępna") ||
                              dialog->objectName() == QLatin1String("PlainMessageBox");
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            finished_ = finished_ || done;
            return;
        }
        QWidget* window = form();
        if (!window)
            return;
        if (!started_) {
            started_ = true;
            window->findChild<QLineEdit*>(QStringLiteral("ArchEd"))->setText(archive_);
            window->findChild<QLineEdit*>(QStringLiteral("bazaFn"))->setText(target_);
            auto* button = window->findChild<QPushButton*>(QStringLiteral("RozpakBtn"));
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
        auto* button = window->findChild<QPushButton*>(QStringLiteral("RozpakBtn"));
        if (finished_ && button->isEnabled()) {
            timer_.stop();
            window->close();
        }
    }

    QString archive_;
    QString target_;
    QTimer timer_;
    static constexpr const char* SeenProperty = "rozpakujDriverSeen";
    bool started_ = false;
    bool finished_ = false;
};

} // namespace

class RozpakujDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")
public:
    QObject* create(const QString& key, const QString& jobFile) override {
        if (key.compare(QLatin1String("rozpakujdriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        QFile job(jobFile);
        if (!job.open(QIODevice::ReadOnly)) {
            std::fputs("no job file\n", stdout);
            return nullptr;
        }
        const QStringList lines = QString::fromUtf8(job.readAll()).split(QLatin1Char('\n'));
        return new Driver(lines.value(0), lines.value(1));
    }
};

#include "driver.moc"
